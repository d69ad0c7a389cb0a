#pragma once
// The folder browser shared by the settings selector and the WAV file selector: a read-only path
// that always names the folder the lists show (empty: the drive list, here the file-system roots
// "/" and the home folder), a list of its sub-folders, a list of its files with the extension,
// "&Up", and the extension filter dialog. Each selector passes the caption of its own messages.
// User-interface thread only.
#include "platform/core/types.h"

class QListWidget;
class QWidget;

// Refills list with the sub-folders of path ("." and ".." left out), or with the roots for an
// empty path. A folder that cannot be listed gives an empty list. 0 after "Cant Find Drive Info".
int FolderListFill(QListWidget *list, const char *path, WindowHandle owner, const char *caption);
// Refills list with the files (not folders) of path whose name ends in "." and the extension,
// letters in either case, in the order of the folder listing (a sorted list sorts them itself).
// An empty path gives an empty list.
int FileListFill(QListWidget *list, const char *path, const char *extension, WindowHandle owner,
                 const char *caption);

// "&Up": the folder above path (trailing spaces ignored): /a/b gives /a, /a gives /, and / (or a
// path without a separator) gives the empty path, the drive list.
void PathUp(char *path);
// A choice in the folder list: entry joined onto path; from the drive list the entry itself.
void FolderEnter(char *path, const char *entry, int capacity);

// The "Change Extension Filter" dialog, modal: OK refuses an extension of four or more
// characters ("Extension Too Long"), an empty one ("No Extension") and one with "/", "\", a
// wildcard or a control character ("Extension Not Usable"), and stays; an unchanged one closes
// reporting no change; another is stored into extension. Returns 1 when it changed.
struct ExtensionDialogLook {
    int widthUnits;      // the dialog's width in dialog units (186 or 187); height 46
    int topmost;         // 1: made topmost at initialisation
    const char *caption; // of its messages
};
int ExtensionDialog(QWidget *owner, WindowHandle messageOwner, char *extension, int capacity,
                    const ExtensionDialogLook *look);

// Tests on the offscreen platform: called once each time the extension dialog has been shown,
// with the dialog (edit 1001, buttons 103 and 1013 by object name).
typedef void (*ExtensionDialogShownFn)(QWidget *dialog, void *user);
void ExtensionDialogSetShownHook(ExtensionDialogShownFn hook, void *user);
