// The settings-file selector: dialog 109 built in code at its dialog-unit geometry, its commands
// and its start-up and end.
#include "settings/selector/selector.h"

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "app/core/config.h"
#include "eq/editor/editor.h"
#include "platform/core/msgbox.h"
#include "platform/core/profile.h"
#include "platform/core/screen.h"
#include "platform/ui/dialog.h"
#include "platform/ui/qtwindow.h"
#include "settings/selector/settings.h"
#include "settings/ui/folderbrowser.h"

// Keeps track of the settings file in use and runs the dialog that changes it. settingsPath and
// settingsFile name that file, while the two edits hold what the user has browsed to or typed;
// Open and CreateAndSave carry the edits over through MakeCurrent once they succeed.
// SettingsSelectorCreate comes first: it reads the remembered names, loads the file and fills the
// lists, and the other entry points do nothing without the dialog. Buttons arrive at
// SettingsSelectorCommand, list choices by a queued call. SettingsSelectorDestroy writes the names
// back and saves the settings.
static const char kCaption[] = "Zorvane";
static const char kGeneral[] = "GENERAL";
static const char kDefaultExtension[] = "set";
constexpr int kDialogWidthUnits = 402, kDialogHeightUnits = 237;
constexpr int kDialogFontPoints = 8;

char settingsPath[kPathCapacity];
// Empty means there is no current file; saving is then skipped.
char settingsFile[kPathCapacity];
char settingsExtension[kPathCapacity] = "set";

namespace {

// The close box, Esc and "&Close" only hide it.
struct SelectorDialog : public QDialog {
    SelectorDialog(QWidget *parent) : QDialog(parent) {}
    void done(int) override { hide(); }
};

} // namespace

// Module state.
static struct {
    // The dialog is the parent of the four widgets below and deletes them with itself.
    SelectorDialog *dialog;
    WindowHandle owner; // the main window: owner of every message
    QLineEdit *pathEdit;
    QLineEdit *fileEdit;
    QListWidget *folders;
    QListWidget *files;
} selector;

static void CurrentFile(char *out) {
    JoinPath(out, settingsPath, settingsFile, kPathCapacity);
}

// A current file to save into or load: a name, and not a folder.
static int CurrentFileExists() {
    char current[kPathCapacity];
    CurrentFile(current);
    return settingsFile[0] && FileExists(current);
}

static void EditText(QLineEdit *edit, char *out) {
    // Emptied first because AppendText adds to what is already there.
    out[0] = '\0';
    AppendText(out, edit->text().toLocal8Bit().constData(), kPathCapacity);
}

static void SetEdit(QLineEdit *edit, const char *text) {
    edit->setText(QString::fromLocal8Bit(text));
}

static void FillLists(const char *path) {
    // Refilling changes the current item, which would otherwise count as a choice by the user and
    // start another refill. The blockers hold until the function returns.
    const QSignalBlocker folderQuiet(selector.folders), fileQuiet(selector.files);
    FileListFill(selector.files, path, settingsExtension, selector.owner, kCaption);
    FolderListFill(selector.folders, path, selector.owner, kCaption);
}

void SettingsCaptionUpdate() {
    if (!selector.dialog) return;
    // Reads the current names, so it has to be called after MakeCurrent, not before.
    char current[kPathCapacity];
    CurrentFile(current);
    selector.dialog->setWindowTitle(QStringLiteral("Settings File < ") +
                                    QString::fromLocal8Bit(current) + QStringLiteral(" >"));
}

// Open step 2: the edits, the name given the extension (shown back in the file edit), joined.
static void TypedFile(char *path, char *name, char *full) {
    // Only the caller's buffers and the file edit change here, so a refused open or creation
    // leaves the current file as it was. Each buffer must hold kPathCapacity bytes.
    EditText(selector.pathEdit, path);
    EditText(selector.fileEdit, name);
    ReplaceExtension(name, settingsExtension, kPathCapacity);
    SetEdit(selector.fileEdit, name);
    JoinPath(full, path, name, kPathCapacity);
}

static void MakeCurrent(const char *path, const char *name) {
    // Both names are emptied before either is copied, so path and name must not point into these
    // globals.
    settingsPath[0] = settingsFile[0] = '\0';
    AppendText(settingsPath, path, kPathCapacity);
    AppendText(settingsFile, name, kPathCapacity);
}

static void SaveCurrent() {
    if (!CurrentFileExists()) return;
    char current[kPathCapacity];
    CurrentFile(current);
    SettingsSave(current);
}

static int Open() {
    // Must come before the load, which replaces the settings in use. It also means that opening
    // the file already in use first writes the present settings and then reads them back.
    SaveCurrent(); // the settings in use go back into the file they came from
    char path[kPathCapacity], name[kPathCapacity], full[kPathCapacity];
    TypedFile(path, name, full);
    if (!FileExists(full)) {
        MessageBox(selector.owner,
                   "File Does Not Exist.\r\nUse 'NEW' To Create A File Of This Name", kCaption,
                   MbOk);
        // The dialog stays open so that another name can be tried. 1 says that the command was
        // handled, not that a file was opened.
        return 1;
    }
    SettingsLoad(full);
    MakeCurrent(path, name);
    SettingsCaptionUpdate();
    selector.dialog->hide();
    return 1;
}

// "&New" steps 2 to 4 ("&Save As"): a new file of the typed name holding the settings in use.
static int CreateAndSave() {
    char path[kPathCapacity], name[kPathCapacity], full[kPathCapacity];
    TypedFile(path, name, full);
    // O_EXCL makes the existence test and the creation one step, so a file that is already there
    // is neither emptied nor overwritten.
    const int fd = open(full, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        MessageBox(selector.owner, errno == EEXIST ? "File Already Exists" : "File Creation Error",
                   kCaption, MbOk);
        return 1;
    }
    // The descriptor only served to claim the name; SettingsSave works by path.
    close(fd);
    if (!SettingsSave(full)) {
        // An empty file of that name would pass for a preset holding every default.
        unlink(full);
        MessageBox(selector.owner, "File Creation Error", kCaption, MbOk);
        return 1;
    }
    // Reached only after a successful save. Later saves go to the new file, and the previous one
    // is no longer touched.
    MakeCurrent(path, name);
    {
        // The file list gains an entry, but this must not count as a choice. The folder list needs
        // no refill, since only a file was added.
        const QSignalBlocker quiet(selector.files);
        FileListFill(selector.files, settingsPath, settingsExtension, selector.owner, kCaption);
    }
    SettingsCaptionUpdate();
    selector.dialog->hide();
    return 1;
}

static int Filter() {
    const ExtensionDialogLook look = {186, 1, kCaption};
    if (!ExtensionDialog(selector.dialog, selector.owner, settingsExtension, kPathCapacity, &look))
        return 1;
    char path[kPathCapacity];
    // The folder being browsed, which can differ from settingsPath until a file is opened or
    // created.
    EditText(selector.pathEdit, path);
    {
        const QSignalBlocker quiet(selector.files);
        FileListFill(selector.files, path, settingsExtension, selector.owner, kCaption);
    }
    // The name was picked or typed under the previous filter.
    selector.fileEdit->clear();
    return 1;
}

// Returns 1 for a command it handled, even if that ended in a message, and 0 for an unknown
// command or when there is no dialog.
int SettingsSelectorCommand(int command) {
    if (!selector.dialog) return 0;
    char path[kPathCapacity];
    switch (command) {
    case SettingsCloseButton:
        selector.dialog->hide();
        return 1;
    case SettingsUpButton:
        EditText(selector.pathEdit, path);
        // Moves only the browsing position, held in the path edit; settingsPath keeps naming the
        // folder of the file in use.
        PathUp(path);
        FillLists(path);
        SetEdit(selector.pathEdit, path);
        selector.fileEdit->clear();
        return 1;
    case SettingsOpenButton:
        return Open();
    case SettingsSaveButton:
        SaveCurrent(); // a current file that is gone is not made again here
        selector.dialog->hide();
        return 1;
    case SettingsNewButton:
        // This is the difference from "&Save As": the settings in use go into the old file as well
        // as the new one. The old file is written even if the creation is then refused.
        SaveCurrent();
        return CreateAndSave();
    case SettingsSaveAsButton:
        return CreateAndSave();
    case SettingsFilterButton:
        return Filter();
    default:
        return 0;
    }
}

void SettingsSelectorChooseFolder(const char *entry) {
    if (!selector.dialog || !entry) return;
    char path[kPathCapacity];
    // The path edit is the starting point, so successive choices descend from folder to folder
    // without touching settingsPath.
    EditText(selector.pathEdit, path);
    FolderEnter(path, entry, kPathCapacity);
    SetEdit(selector.pathEdit, path);
    FillLists(path);
}

void SettingsSelectorChooseFile(const char *name) {
    // Only fills in the name; nothing is loaded until "&Open".
    if (selector.dialog && name) SetEdit(selector.fileEdit, name);
}

static void Place(QWidget *w, int id, int x, int y, int width, int height) {
    // Id 0 marks a widget that needs no object name, such as a group box.
    if (id) w->setObjectName(QString::number(id));
    w->setGeometry(DialogUnitsX(x), DialogUnitsY(y), DialogUnitsX(width), DialogUnitsY(height));
}

static QListWidget *List(int id, int x, void (*choose)(const char *)) {
    QListWidget *list = new QListWidget(selector.dialog);
    Place(list, id, x, 34, 124, 196);
    list->setSortingEnabled(true);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The choice refills the lists: after the list has finished its own selection change.
    QObject::connect(list, &QListWidget::currentTextChanged, selector.dialog,
                     [choose](const QString &text) {
                         // The text is empty when no item is current, for instance after the list
                         // was cleared.
                         if (text.isEmpty()) return;
                         // The queued call owns this copy, because the item may be gone by the
                         // time it runs. With the dialog as context, Qt drops the call if the
                         // dialog is deleted first.
                         const QByteArray entry = text.toLocal8Bit();
                         QMetaObject::invokeMethod(
                             selector.dialog, [choose, entry] { choose(entry.constData()); },
                             Qt::QueuedConnection);
                     });
    return list;
}

static void Button(const char *text, int id, int x, int y) {
    QPushButton *b = new QPushButton(QString::fromUtf8(text), selector.dialog);
    Place(b, id, x, y, 50, 14);
    // Push buttons in a QDialog are auto-default, so Enter could press whichever one has the
    // focus. With this off, Enter goes to the default button, "&Close".
    b->setAutoDefault(false);
    if (id == SettingsCloseButton) b->setDefault(true);
    QObject::connect(b, &QPushButton::clicked, selector.dialog,
                     [id] { SettingsSelectorCommand(id); });
}

static void Build(QWidget *parent) {
    // Stored before anything else is built, since List and Button take their parent from
    // selector.dialog.
    selector.dialog = new SelectorDialog(parent);
    SelectorDialog *d = selector.dialog;
    d->setModal(false);
    // Topmost from the start, without moving or sizing it.
    d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                      Qt::WindowStaysOnTopHint);
    QFont font = d->font();
    font.setPointSize(kDialogFontPoints);
    d->setFont(font);
    d->setFixedSize(DialogUnitsX(kDialogWidthUnits), DialogUnitsY(kDialogHeightUnits));

    // The group boxes first, so the controls they frame lie above them.
    QGroupBox *pathBox = new QGroupBox(QStringLiteral("Path"), d);
    Place(pathBox, 0, 5, 5, 187, 229);
    pathBox->setAlignment(Qt::AlignHCenter);
    QGroupBox *fileBox = new QGroupBox(QStringLiteral("File"), d);
    Place(fileBox, 0, 265, 5, 132, 229);
    fileBox->setAlignment(Qt::AlignHCenter);

    Button("&Close", SettingsCloseButton, 205, 135);
    Button("&Up", SettingsUpButton, 11, 16);
    selector.pathEdit = new QLineEdit(d);
    Place(selector.pathEdit, SettingsPathEdit, 66, 17, 124, 12);
    // The path changes only through "&Up" and the folder list; setText still works on a read-only
    // edit.
    selector.pathEdit->setReadOnly(true);
    selector.folders = List(SettingsFolderList, 65, SettingsSelectorChooseFolder);
    selector.fileEdit = new QLineEdit(d);
    Place(selector.fileEdit, SettingsFileEdit, 271, 17, 124, 12);
    selector.files = List(SettingsFileList, 270, SettingsSelectorChooseFile);
    Button("&Open", SettingsOpenButton, 205, 35);
    Button("&New", SettingsNewButton, 205, 10);
    Button("&Filter", SettingsFilterButton, 205, 110);
    Button("&Save", SettingsSaveButton, 205, 60);
    Button("&Save As", SettingsSaveAsButton, 205, 85);
}

QWidget *SettingsSelectorCreate(WindowHandle owner) {
    // A second call returns the existing dialog and neither reads the profile nor loads the file
    // again.
    if (selector.dialog) return selector.dialog;
    selector.owner = owner;
    Build(WindowTopWidget(owner));

    ProfileReadString(kGeneral, "Settings Path", "", settingsPath, kPathCapacity, configPath);
    ProfileReadString(kGeneral, "Settings File", "", settingsFile, kPathCapacity, configPath);
    ProfileReadString(kGeneral, "Settings Extension", kDefaultExtension, settingsExtension,
                      kPathCapacity, configPath);
    // An extension the filter would refuse gives names like "live." or a path.
    if (!ExtensionUsable(settingsExtension)) {
        settingsExtension[0] = '\0';
        AppendText(settingsExtension, kDefaultExtension, kPathCapacity);
    }
    // A remembered folder that is gone takes its name with it: alone, the name would be looked
    // up in the current folder and an unrelated file of that name loaded and overwritten.
    if (settingsPath[0] && !DirectoryExists(settingsPath)) settingsPath[0] = settingsFile[0] = '\0';

    if (CurrentFileExists()) {
        char current[kPathCapacity];
        CurrentFile(current);
        SettingsLoad(current);
    } else {
        // With both names empty, neither SaveCurrent nor SettingsSelectorDestroy writes a settings
        // file until one is opened or created.
        settingsPath[0] = settingsFile[0] = '\0';
        EqSelectSection(-1); // an EQ section is selected in any case
    }
    SettingsCaptionUpdate();
    // Runs after the checks above, so the lists use the extension and folder that were finally
    // accepted.
    FillLists(settingsPath);
    SetEdit(selector.pathEdit, settingsPath);
    SetEdit(selector.fileEdit, settingsFile);
    return selector.dialog;
}

// Moves the dialog wholly onto the screen, never resizing it.
static void PositionCheck(QWidget *w) {
    int sw = 0, sh = 0;
    if (!ScreenGetSize(&sw, &sh)) return;
    // The frame counts too, and move places the frame's corner, so the position read here and the
    // one set below match.
    const QRect r = w->frameGeometry();
    if (r.width() > sw) {
        MessageBox(selector.owner, "Window Width Exceeds Sreen Width", "Window Position Check",
                   MbOk);
        return;
    }
    if (r.height() > sh) {
        MessageBox(selector.owner, "Window Height Exceeds Screen Height", "Window Position Check",
                   MbOk);
        return;
    }
    // The left edge wins, then the right: on a 1920-wide screen a 400-wide window at 1800 would
    // end at 2200 and moves to 1520, while one at -30 moves to 0. The width check above keeps sw -
    // r.width() from going negative.
    const int x = r.left() < 0 ? 0 : (r.left() + r.width() > sw ? sw - r.width() : r.left());
    const int y = r.top() < 0 ? 0 : (r.top() + r.height() > sh ? sh - r.height() : r.top());
    if (x != r.left() || y != r.top()) w->move(x, y);
}

void SettingsSelectorShow() {
    if (!selector.dialog) return;
    selector.dialog->showNormal();
    selector.dialog->raise();
    selector.dialog->activateWindow();
    // Comes after showing, because Qt knows the size of the frame only once the window is on the
    // screen.
    PositionCheck(selector.dialog);
}

void SettingsSelectorDestroy() {
    if (!selector.dialog) return;
    // The names are written even when empty, so a session that ends without a current file does
    // not bring an older one back at the next start.
    ProfileWriteString(kGeneral, "Settings Path", settingsPath, configPath);
    ProfileWriteString(kGeneral, "Settings File", settingsFile, configPath);
    ProfileWriteString(kGeneral, "Settings Extension", settingsExtension, configPath);
    if (settingsFile[0]) {
        char current[kPathCapacity];
        CurrentFile(current);
        SettingsSave(current); // made again if it was removed meanwhile
    }
    delete selector.dialog;
    // Clears the pointers to the deleted widgets, so later calls find no dialog and
    // SettingsSelectorCreate can build a new one.
    selector = {};
}

QWidget *SettingsSelectorDialog() {
    // Null before SettingsSelectorCreate and after SettingsSelectorDestroy; the selector keeps
    // ownership.
    return selector.dialog;
}
