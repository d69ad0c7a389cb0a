// The application object and what the window layer installs at start-up: the message box
// presenter, the screen size provider and the character cells of the text drawing.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstring>

#include "platform/core/msgbox.h"
#include "platform/core/screen.h"
#include "platform/ui/qtwindow.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/window.h"

static QApplication *application; // made by UiStartup unless the caller made one
static int ownsApplication;
static int quitRequested, quitCode;

static int ScreenSize(void *, int *width, int *height) {
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return 0;
    *width = screen->geometry().width();
    *height = screen->geometry().height();
    return 1;
}

static QString BoxText(const char *text) {
    return QString::fromLocal8Bit(text ? text : "").replace(QStringLiteral("\r\n"), "\n");
}

static int ShowMessageBox(void *, WindowHandle owner, const char *text, const char *caption,
                          int buttons) {
    // Nobody can answer a box on the offscreen platform: report it as the windowless
    // program does, and never answer yes on the user's behalf.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr, "%s: %s\n", caption ? caption : "",
                     BoxText(text).replace('\n', ' ').toLocal8Bit().constData());
        return buttons == MbYesNo ? IdNo : IdOk;
    }
    // Over an open modal dialog (a selector asking a question) the box belongs to the dialog,
    // so a window manager stacks it above that dialog rather than under it.
    QWidget *parent = WindowExists(owner) ? WindowTopWidget(owner) : nullptr;
    if (QWidget *modal = QApplication::activeModalWidget()) parent = modal;
    QMessageBox box(buttons == MbYesNo ? QMessageBox::Question : QMessageBox::Information,
                    QString::fromLocal8Bit(caption ? caption : ""), BoxText(text),
                    buttons == MbYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    parent);
    int answer = box.exec();
    if (buttons == MbYesNo) return answer == QMessageBox::Yes ? IdYes : IdNo;
    return IdOk;
}

// Renders DejaVu Sans Mono once into 8 x 16 cells: the largest size whose characters fit the
// cell, without smoothing, so every pixel of a text is the text colour or untouched.
static void MakeGlyphs() {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    int size = 14;
    for (; size > 6; size--) {
        font.setPixelSize(size);
        QFontMetrics m(font);
        if (m.horizontalAdvance(QLatin1Char('M')) <= kCharWidth && m.height() <= kCharHeight) break;
    }
    font.setPixelSize(size);
    QFontMetrics m(font);
    int baseline = (kCharHeight - m.height()) / 2 + m.ascent();
    QImage cell(kCharWidth, kCharHeight, QImage::Format_RGB32);
    for (int ch = 32; ch < 256; ch++) {
        if (ch >= 127 && ch < 160) continue;
        cell.fill(Qt::white);
        QPainter p(&cell);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(0, baseline, QString(QChar(ch)));
        p.end();
        uint8_t rows[kCharHeight];
        for (int y = 0; y < kCharHeight; y++) {
            rows[y] = 0;
            for (int x = 0; x < kCharWidth; x++)
                if (qGray(cell.pixel(x, y)) < 128) rows[y] |= (uint8_t)(0x80 >> x);
        }
        DrawSetGlyph(ch, rows);
    }
}

int UiStartup(int *argc, char **argv) {
    if (!QApplication::instance()) {
        application = new QApplication(*argc, argv);
        ownsApplication = 1;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    MessageBoxSetPresenter(ShowMessageBox, nullptr);
    ScreenSetProvider(ScreenSize, nullptr);
    MakeGlyphs();
    WindowLayerStart();
    return 1;
}

int UiRun() {
    // A quit asked for before the loop started ends it at once.
    int code = quitRequested ? quitCode : QApplication::exec();
    quitRequested = 0;
    return code;
}

void UiQuit(int code) {
    quitRequested = 1;
    quitCode = code;
    QCoreApplication::exit(code);
}

void UiProcessEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void UiShutdown() {
    if (!QApplication::instance()) return;
    WindowLayerStop();
    MessageBoxSetPresenter(nullptr, nullptr);
    ScreenSetProvider(nullptr, nullptr);
    if (ownsApplication) {
        delete application;
        application = nullptr;
        ownsApplication = 0;
    }
}

void UiSetApplicationIcon(const char *const *xpm) {
    QApplication::setWindowIcon(QIcon(QPixmap(xpm)));
}
