// The WAV file selector: dialog 101 built in code at its dialog-unit geometry, browsing with the
// shared folder browser and opening through the WAV module. A new file is opened before the old
// one is closed, so choosing the open file again fails with "File Share Error" and keeps it.
#include "wavefile/ui/selector.h"

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cstring>

#include "app/core/util.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog.h"
#include "platform/ui/qtwindow.h"
#include "settings/ui/folderbrowser.h"

static const char kCaption[] = "Wave File Module";
constexpr int kDialogWidthUnits = 402;
constexpr int kDialogHeightUnits = 241;
constexpr int kDialogFontPoints = 8;
constexpr int kExtensionWidthUnits = 187; // dialog 113
static const ExtensionDialogLook kExtensionLook = {kExtensionWidthUnits, 0, kCaption};

// Module state.
static struct {
    WaveSelectShownFn shownHook;
    void *shownUser;
    WaveSelectReleaseFn release;
} selector;

void WaveFileSelectSetShownHook(WaveSelectShownFn hook, void *user) {
    selector.shownHook = hook;
    selector.shownUser = user;
}

void WaveFileSelectSetReleaseHook(WaveSelectReleaseFn release) {
    selector.release = release;
}

static void Copy(char *out, const char *text) {
    out[0] = 0;
    AppendText(out, text, kPathCapacity);
}

namespace {

// One run of the dialog. "&Quit", the close box and Esc end it through reject().
struct WaveSelectDialog : public QDialog {
    explicit WaveSelectDialog(QWidget *parent) : QDialog(parent) {}
    WaveFile *current = nullptr;
    char *nameBuffer = nullptr;
    char *pathBuffer = nullptr;
    int forOutput = 0;
    WindowHandle owner = nullptr;
    char shownPath[kPathCapacity] = {}; // what the path edit shows: the folder of the lists
    int filling = 0;                    // the lists are being refilled: ignore their selections
    QLineEdit *pathEdit = nullptr;
    QLineEdit *nameEdit = nullptr;
    QListWidget *folders = nullptr;
    QListWidget *files = nullptr;

    void reject() override {
        Copy(WaveFileDefaultPath(), shownPath); // "&Quit" remembers the folder it showed
        QDialog::reject();
    }

    void Show(const char *path) {
        if (path != shownPath) Copy(shownPath, path);
        filling = 1;
        FolderListFill(folders, shownPath, owner, kCaption);
        FileListFill(files, shownPath, WaveFileExtension(), owner, kCaption);
        filling = 0;
        pathEdit->setText(QString::fromLocal8Bit(shownPath));
    }

    void Release() {
        if (selector.release) selector.release(forOutput);
        WaveFileClose(current, owner);
        current = nullptr;
    }

    void Open() {
        if (!shownPath[0]) {
            MessageBox(owner, "Error: No Path", kCaption, MbOk);
            return;
        }
        QByteArray typed = nameEdit->text().toLocal8Bit();
        if (typed.isEmpty()) {
            MessageBox(owner, "Error.No File Specified", kCaption, MbOk);
            return;
        }
        // The forced extension goes into the name opened, not into the edit.
        char name[kPathCapacity];
        Copy(name, typed.constData());
        ReplaceExtension(name, WaveFileExtension(), kPathCapacity);
        char path[kPathCapacity];
        JoinPath(path, shownPath, name, kPathCapacity);
        WaveFile *opened =
            forOutput ? WaveFileOpenOutput(path, owner) : WaveFileOpenInput(path, owner);
        if (!opened) return; // its message was shown, or the operator declined to create it
        if (current) Release();
        current = opened;
        Copy(pathBuffer, shownPath);
        Copy(nameBuffer, name);
        QDialog::done(Accepted);
    }

    void Close() {
        if (current) {
            Release();
            nameBuffer[0] = 0;
            nameEdit->clear();
        }
        QDialog::done(Accepted);
    }

    void Filter() {
        if (!ExtensionDialog(this, owner, WaveFileExtension(), kPathCapacity, &kExtensionLook))
            return;
        filling = 1;
        FileListFill(files, shownPath, WaveFileExtension(), owner, kCaption);
        filling = 0;
        nameEdit->clear();
    }

    void Up() {
        char path[kPathCapacity];
        Copy(path, shownPath);
        PathUp(path);
        Show(path);
        nameEdit->clear();
    }

    static QListWidgetItem *Selected(QListWidget *list) {
        QList<QListWidgetItem *> items = list->selectedItems();
        return items.isEmpty() ? nullptr : items.first();
    }

    void FolderChosen() {
        QListWidgetItem *item = filling ? nullptr : Selected(folders);
        if (!item) return;
        char path[kPathCapacity];
        Copy(path, shownPath);
        FolderEnter(path, item->text().toLocal8Bit().constData(), kPathCapacity);
        Show(path);
    }

    void FileChosen() {
        QListWidgetItem *item = filling ? nullptr : Selected(files);
        if (item) nameEdit->setText(item->text());
    }
};

} // namespace

static void Place(QWidget *w, int id, int x, int y, int width, int height) {
    if (id) w->setObjectName(QString::number(id));
    w->setGeometry(DialogUnitsX(x), DialogUnitsY(y), DialogUnitsX(width), DialogUnitsY(height));
}

static QPushButton *Button(WaveSelectDialog *d, const char *text, int id, int y) {
    QPushButton *b = new QPushButton(QString::fromLatin1(text), d);
    Place(b, id, 205, y, 50, 14);
    b->setAutoDefault(false);
    return b;
}

static void Build(WaveSelectDialog *d) {
    // The group boxes first, so the controls they frame lie above them.
    QGroupBox *pathGroup = new QGroupBox(QStringLiteral("Path"), d);
    Place(pathGroup, 0, 5, 10, 187, 229);
    pathGroup->setAlignment(Qt::AlignHCenter);
    QGroupBox *fileGroup = new QGroupBox(QStringLiteral("File"), d);
    Place(fileGroup, 0, 265, 10, 132, 229);
    fileGroup->setAlignment(Qt::AlignHCenter);

    QPushButton *quit = Button(d, "&Quit", WaveSelectQuit, 115);
    quit->setDefault(true);
    QObject::connect(quit, &QPushButton::clicked, d, [d] { d->reject(); });
    QPushButton *up = new QPushButton(QStringLiteral("&Up"), d);
    Place(up, WaveSelectUp, 11, 21, 50, 14);
    up->setAutoDefault(false);
    QObject::connect(up, &QPushButton::clicked, d, [d] { d->Up(); });

    d->pathEdit = new QLineEdit(d);
    Place(d->pathEdit, WaveSelectPath, 65, 20, 124, 12);
    d->pathEdit->setReadOnly(true);
    d->folders = new QListWidget(d);
    Place(d->folders, WaveSelectFolders, 65, 39, 124, 196);
    d->folders->setSortingEnabled(true);
    d->nameEdit = new QLineEdit(d);
    Place(d->nameEdit, WaveSelectName, 270, 20, 124, 12);
    d->files = new QListWidget(d);
    Place(d->files, WaveSelectFiles, 270, 39, 124, 196);
    d->files->setSortingEnabled(false); // in the order the folder listing gives them
    d->files->setFrameShape(QFrame::NoFrame);
    d->files->setFocusPolicy(Qt::ClickFocus);
    // A selection change, by click or key; the current row alone also moves when a list gets the
    // focus, and must not enter a folder.
    QObject::connect(d->folders, &QListWidget::itemSelectionChanged, d, [d] { d->FolderChosen(); });
    QObject::connect(d->files, &QListWidget::itemSelectionChanged, d, [d] { d->FileChosen(); });

    QObject::connect(Button(d, "&Open", WaveSelectOpen, 55), &QPushButton::clicked, d,
                     [d] { d->Open(); });
    QObject::connect(Button(d, "&Close", WaveSelectClose, 75), &QPushButton::clicked, d,
                     [d] { d->Close(); });
    QObject::connect(Button(d, "&Filter", WaveSelectFilter, 95), &QPushButton::clicked, d,
                     [d] { d->Filter(); });
}

WaveFile *WaveFileSelect(WaveFile *current, char *nameBuffer, char *pathBuffer, int forOutput,
                         WindowHandle owner, const char *caption) {
    WaveSelectDialog dialog(WindowTopWidget(owner));
    dialog.current = current;
    dialog.nameBuffer = nameBuffer;
    dialog.pathBuffer = pathBuffer;
    dialog.forOutput = forOutput;
    dialog.owner = owner;
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint);
    QFont font = dialog.font();
    font.setPointSize(kDialogFontPoints);
    dialog.setFont(font);
    dialog.setFixedSize(DialogUnitsX(kDialogWidthUnits), DialogUnitsY(kDialogHeightUnits));
    Build(&dialog);

    // The caller's folder, else the default one; one that is gone is forgotten in the caller's
    // buffer itself, whatever the operator does next.
    if (!pathBuffer[0]) Copy(pathBuffer, WaveFileDefaultPath());
    if (!DirectoryExists(pathBuffer)) pathBuffer[0] = 0;
    dialog.Show(pathBuffer);
    dialog.nameEdit->setText(QString::fromLocal8Bit(nameBuffer));
    dialog.setWindowTitle(QString::fromLocal8Bit(caption ? caption : ""));

    if (selector.shownHook) {
        WaveSelectShownFn hook = selector.shownHook;
        void *user = selector.shownUser;
        QTimer::singleShot(0, &dialog, [&dialog, hook, user] { hook(&dialog, user); });
    }
    dialog.exec();
    return dialog.current;
}
