// The folder browser: folder and file lists read with the POSIX directory calls, the roots as
// the drive list, and the extension filter dialog built in code at its dialog-unit geometry.
#include "settings/ui/folderbrowser.h"

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "app/core/util.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog.h"

constexpr int kExtensionHeightUnits = 46;
constexpr int kDialogFontPoints = 8;

// Module state.
static struct {
    // Null means no call; ExtensionDialog tests it each time it runs.
    ExtensionDialogShownFn shownHook;
    void *shownUser;
} browser;

// The directory entry's own type settles most cases without touching the file. Only a link, or a
// file system that reports no type, needs the joined path looked up. FileListFill takes the
// negation, so a pipe or socket with a matching name is listed as a file.
static int IsFolder(const char *folder, const struct dirent *entry) {
    if (entry->d_type == DT_DIR) return 1;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return 0;
    char path[kPathCapacity];
    JoinPath(path, folder, entry->d_name, kPathCapacity);
    return DirectoryExists(path);
}

static void AddEntry(QListWidget *list, const char *name) {
    list->addItem(QString::fromLocal8Bit(name));
}

int FolderListFill(QListWidget *list, const char *path, WindowHandle owner, const char *caption) {
    list->clear();
    if (!path || !path[0]) {
        int added = 0;
        if (DirectoryExists("/")) {
            AddEntry(list, "/");
            added++;
        }
        const char *home = std::getenv("HOME");
        // A home folder of "/" is skipped, as the root is already in the list and would appear
        // twice.
        if (home && home[0] && std::strcmp(home, "/") != 0 && DirectoryExists(home)) {
            AddEntry(list, home);
            added++;
        }
        if (!added) {
            MessageBox(owner, "Cant Find Drive Info", caption, MbOk);
            return 0;
        }
        return 1;
    }
    DIR *dir = opendir(path);
    if (!dir) return 1; // a folder that cannot be listed: an empty list
    // The entry belongs to the directory stream and may be overwritten by the next readdir;
    // AddEntry turns the name into a QString first, so nothing points into it afterwards.
    while (const struct dirent *entry = readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        if (IsFolder(path, entry)) AddEntry(list, entry->d_name);
    }
    closedir(dir);
    return 1;
}

// "*.ext" as the platform matched it: any name ending in a dot and the extension, in any case.
static int Matches(const char *name, const char *extension) {
    size_t n = std::strlen(name), e = std::strlen(extension);
    // The lengths are unsigned, so this test must precede the index below, which would wrap for a
    // short name. With "a.set" and "set", 5 - 3 - 1 = 1 is the dot. An empty extension matches
    // names that end in a dot.
    if (n < e + 1) return 0;
    return name[n - e - 1] == '.' && strcasecmp(name + n - e, extension) == 0;
}

int FileListFill(QListWidget *list, const char *path, const char *extension, WindowHandle,
                 const char *) {
    list->clear();
    if (!path || !path[0]) return 1;
    DIR *dir = opendir(path);
    if (!dir) return 1;
    while (const struct dirent *entry = readdir(dir)) {
        // The name is tested first, so that the possible lookup in IsFolder is spent only on
        // matching entries.
        if (!Matches(entry->d_name, extension ? extension : "")) continue;
        if (!IsFolder(path, entry)) AddEntry(list, entry->d_name);
    }
    closedir(dir);
    return 1;
}

void PathUp(char *path) {
    size_t n = std::strlen(path);
    while (n > 0 && path[n - 1] == ' ')
        n--;
    // The last separator that stands before the last character.
    size_t cut = n;
    // The condition decrements i before the body runs, so the first character examined is the one
    // before the last. A trailing separator is thereby passed over: "/a/b/" has n = 5, the search
    // starts at index 3 and stops at 2, giving "/a".
    for (size_t i = n > 0 ? n - 1 : 0; i-- > 0;) {
        if (path[i] == kPathSeparator) {
            cut = i;
            break;
        }
    }
    // This case is tested before cut == 0 because both hold when nothing is left after the spaces,
    // and a path of spaces must become empty, not keep its first space.
    if (cut == n) {
        path[0] = 0; // "/" or a name without a separator: the drive list
    } else if (cut == 0) {
        path[1] = 0; // "/x" goes to the root
    } else {
        path[cut] = 0;
    }
}

// With an empty path the entry is one of the roots from FolderListFill, already a whole path, so
// it is taken as it stands. Otherwise path is both input and output of JoinPath, which therefore
// has to cope with the two being the same buffer.
void FolderEnter(char *path, const char *entry, int capacity) {
    if (!path[0]) {
        path[0] = 0;
        AppendText(path, entry, capacity);
        return;
    }
    JoinPath(path, path, entry, capacity);
}

void ExtensionDialogSetShownHook(ExtensionDialogShownFn hook, void *user) {
    browser.shownHook = hook;
    browser.shownUser = user;
}

// The identifier becomes the object name, by which the hook's caller finds the control; the
// geometry is converted from dialog units to pixels.
static void Place(QWidget *w, int id, int x, int y, int width, int height) {
    w->setObjectName(QString::number(id));
    w->setGeometry(DialogUnitsX(x), DialogUnitsY(y), DialogUnitsX(width), DialogUnitsY(height));
}

// Runs its own event loop until the dialog closes. The dialog lives on the stack and owns its
// controls, so the handlers may capture locals by reference: they cannot run after the return.
// extension is written only by an accepted OK, so Cancel or the close button leaves it alone.
int ExtensionDialog(QWidget *owner, WindowHandle messageOwner, char *extension, int capacity,
                    const ExtensionDialogLook *look) {
    QDialog dialog(owner);
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (look->topmost) flags |= Qt::WindowStaysOnTopHint;
    dialog.setWindowFlags(flags);
    dialog.setWindowTitle(QStringLiteral("Change Extension Filter"));
    QFont font = dialog.font();
    font.setPointSize(kDialogFontPoints);
    dialog.setFont(font);
    dialog.setFixedSize(DialogUnitsX(look->widthUnits), DialogUnitsY(kExtensionHeightUnits));

    QLineEdit *edit = new QLineEdit(QString::fromLocal8Bit(extension), &dialog);
    Place(edit, 1001, 10, 15, 110, 12);
    QPushButton *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    Place(ok, 103, 129, 7, 50, 14);
    ok->setDefault(true);
    QPushButton *cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    Place(cancel, 1013, 129, 24, 50, 14);

    int changed = 0;
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
        QByteArray text = edit->text().toLocal8Bit();
        const char *refusal = nullptr;
        // The length is counted in bytes of the local encoding: "wav" has 3 and passes, "wave" has
        // 4 and is refused.
        if (text.size() >= 4)
            refusal = "Extension Too Long";
        else if (text.isEmpty())
            refusal = "No Extension";
        else if (!ExtensionUsable(text.constData()))
            refusal = "Extension Not Usable";
        if (refusal) {
            MessageBox(messageOwner, refusal, look->caption, MbOk);
            return;
        }
        // Case counts here, unlike in Matches: "WAV" typed over "wav" is a change. The buffer is
        // emptied first because AppendText adds to what is there.
        if (std::strcmp(text.constData(), extension) != 0) {
            extension[0] = 0;
            AppendText(extension, text.constData(), capacity);
            changed = 1;
        }
        dialog.accept();
    });
    if (browser.shownHook) {
        // The hook and its argument are copied, so the pending call keeps this pair even if
        // another hook is set meanwhile. The zero timer fires only once exec below has shown the
        // dialog and runs its loop, and having the dialog as context drops the call if the dialog
        // goes first.
        ExtensionDialogShownFn hook = browser.shownHook;
        void *user = browser.shownUser;
        QTimer::singleShot(0, &dialog, [&dialog, hook, user] { hook(&dialog, user); });
    }
    dialog.exec();
    return changed;
}
