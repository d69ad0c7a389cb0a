// The device selection dialog: its logic (what opening and closing do to the program variables
// and the engine) in plain functions, and the dialog itself built in code at the dialog-unit
// geometry of its resource.
#include "audio/devicedialog.h"

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>

#include "app/core/config.h"
#include "audio/engine.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog.h"
#include "platform/ui/qtwindow.h"

static const char kCaption[] = "Zorvane";
// The resource gives no size of its own: the controls' extent plus a 5-unit margin.
constexpr int kDialogWidthUnits = 285;
constexpr int kDialogHeightUnits = 235;
constexpr int kDialogFontPoints = 8; // the dialog-unit geometry is laid out for an 8-point font

// Module state.
static struct {
    DeviceListSource source; // null fields: platform/wave
    DeviceDialogShownFn shownHook;
    void *shownUser;
} deviceDialog;

static int ListCount(int input) {
    if (deviceDialog.source.count) return deviceDialog.source.count(input);
    return input ? WaveInCount() : WaveOutCount();
}

void DeviceDialogDeviceName(int input, int index, char name[kWaveNameCapacity]) {
    name[0] = 0;
    int ok = deviceDialog.source.name
                 ? deviceDialog.source.name(input, index, name, kWaveNameCapacity)
             : input ? WaveInName(index, name, kWaveNameCapacity)
                     : WaveOutName(index, name, kWaveNameCapacity);
    if (!ok) name[0] = 0;
    name[kWaveNameCapacity - 1] = 0;
}

void DeviceDialogSetListSource(const DeviceListSource *source) {
    deviceDialog.source = source ? *source : DeviceListSource{};
}

void DeviceDialogSetShownHook(DeviceDialogShownFn hook, void *user) {
    deviceDialog.shownHook = hook;
    deviceDialog.shownUser = user;
}

// A removed device leaves a stored index beyond its list: the first device then.
static int Clamp(int *device, int count) {
    if (*device < 0 || *device >= count) *device = 0;
    return *device;
}

int DeviceDialogOpening(WindowHandle owner, DeviceDialogOpen *open) {
    StreamStop(owner);
    WaveRefreshDevices(); // a sound server started or gone since the last look
    open->rate48000 = sampleRate != 44100;
    open->inputCount = ListCount(1);
    open->outputCount = ListCount(0);
    if (open->inputCount <= 0 && open->outputCount <= 0) {
        MessageBox(owner, "No Audio Devices Present", kCaption, MbOk);
        return 0;
    }
    open->inputSelection = Clamp(&inputDevice, open->inputCount);
    open->outputSelection = Clamp(&outputDevice, open->outputCount);
    return 1;
}

void DeviceDialogClosing(WindowHandle owner, int rate48000Checked, int inputSelection,
                         int outputSelection) {
    sampleRate = rate48000Checked ? 48000 : 44100;
    if (inputSelection >= 0) inputDevice = inputSelection;
    if (outputSelection >= 0) outputDevice = outputSelection;
    StreamStart(owner);
}

namespace {

// Every way out (the "&Close" button, the close box, Esc) applies the choices and restarts the
// engine before the dialog ends.
struct DeviceDialog : public QDialog {
    DeviceDialog(QWidget *parent) : QDialog(parent) {}
    WindowHandle owner = nullptr;
    QListWidget *lists[2] = {}; // capture, output
    QRadioButton *rate44100 = nullptr;
    int closing = 0;

    void done(int result) override {
        if (closing) return; // a message box of the restart must not close it twice
        closing = 1;
        // Out of the way first: a message of the restart must not sit behind a topmost dialog.
        hide();
        DeviceDialogClosing(owner, !rate44100->isChecked(), lists[0]->currentRow(),
                            lists[1]->currentRow());
        QDialog::done(result);
    }
};

} // namespace

static void Place(QWidget *w, int id, int x, int y, int width, int height) {
    if (id) w->setObjectName(QString::number(id));
    w->setGeometry(DialogUnitsX(x), DialogUnitsY(y), DialogUnitsX(width), DialogUnitsY(height));
}

// One side of the dialog: the read-only name box above its list, filled in device order.
static QListWidget *DeviceColumn(QDialog *dialog, int input, int x, int count, int selection) {
    QLineEdit *box = new QLineEdit(dialog);
    box->setReadOnly(true);
    Place(box, input ? DeviceInputName : DeviceOutputName, x, 5, 130, 12);
    QListWidget *list = new QListWidget(dialog);
    Place(list, input ? DeviceInputList : DeviceOutputList, x, 20, 130, 160);
    for (int i = 0; i < count; i++) {
        char name[kWaveNameCapacity];
        DeviceDialogDeviceName(input, i, name);
        list->addItem(QString::fromLocal8Bit(name));
    }
    QObject::connect(list, &QListWidget::currentRowChanged, box, [list, box](int row) {
        QListWidgetItem *item = list->item(row);
        box->setText(item ? item->text() : QString());
    });
    if (selection >= 0 && selection < count) list->setCurrentRow(selection);
    return list;
}

int DeviceDialogRun(WindowHandle owner) {
    DeviceDialog dialog(WindowTopWidget(owner));
    dialog.owner = owner;
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint);
    dialog.setWindowTitle(QStringLiteral("Device Selection"));
    QFont font = dialog.font();
    font.setPointSize(kDialogFontPoints);
    dialog.setFont(font);
    dialog.setFixedSize(DialogUnitsX(kDialogWidthUnits), DialogUnitsY(kDialogHeightUnits));

    DeviceDialogOpen open = {};
    if (!DeviceDialogOpening(owner, &open)) return 0;

    // The group box first, so the radio buttons it frames lie above it.
    QGroupBox *group = new QGroupBox(QStringLiteral("Sample Rate"), &dialog);
    Place(group, 0, 150, 185, 130, 45);
    dialog.rate44100 = new QRadioButton(QStringLiteral("44100"), &dialog);
    Place(dialog.rate44100, DeviceRate44100, 175, 200, 60, 8);
    QRadioButton *rate48000 = new QRadioButton(QStringLiteral("48000"), &dialog);
    Place(rate48000, DeviceRate48000, 175, 215, 60, 8);
    (open.rate48000 ? rate48000 : dialog.rate44100)->setChecked(true);

    QPushButton *close = new QPushButton(QStringLiteral("&Close"), &dialog);
    Place(close, DeviceCloseButton, 50, 190, 50, 14);
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);

    dialog.lists[0] = DeviceColumn(&dialog, 1, 5, open.inputCount, open.inputSelection);
    dialog.lists[1] = DeviceColumn(&dialog, 0, 150, open.outputCount, open.outputSelection);

    if (deviceDialog.shownHook) {
        DeviceDialogShownFn hook = deviceDialog.shownHook;
        void *user = deviceDialog.shownUser;
        QTimer::singleShot(0, &dialog, [&dialog, hook, user] { hook(&dialog, user); });
    }
    dialog.exec();
    return 1;
}

int DevicesCommand(WindowHandle mainWindow) {
    if (transportState == Playing || transportState == Recording) {
        MessageBox(mainWindow, "Enter 'STOP' Before Trying To Change Devices", kCaption, MbOk);
        return 1;
    }
    DeviceDialogRun(mainWindow);
    return 1;
}
