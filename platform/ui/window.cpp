// The host widget: one QWidget subclass whose events go to a window class's handler functions
// with the record given at creation. Also the main window's frame with its menu bar, owned
// pop-ups, timers, the Esc/Q accelerator and the display refresh of dirty surfaces.
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstring>

#include "platform/ui/qtwindow.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/window.h"

constexpr int kRefreshMs = 16; // display refresh of dirty surfaces, about 60 per second

// The kind decides what closing does: a pop-up hides, the main window is destroyed, and a child
// has no close box of its own.
enum WindowKind { KindChild, KindPopup, KindMain };

// Windows keep a pointer to their slot, so registering a name again also changes the handlers of
// windows that already exist.
struct WindowClass {
    char name[kClassNameCapacity]; // empty marks a free slot
    WindowHandlers handlers;
    int hasBackground;
    Colour background;
};

// The handle given to the program is the address of this widget. Its image lives in the surface,
// and Qt's paint events copy that image to the screen.
struct PlatformWindow : public QWidget {
    PlatformWindow(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
        // The surface image covers the whole client area, so Qt need not clear it first, which
        // would flicker.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    const WindowClass *cls = nullptr;
    void *record = nullptr;
    SurfaceHandle surface = nullptr;
    int kind = KindChild;
    QWidget *top = nullptr;   // the top-level widget (frame, pop-up) or null for a child
    QWidget *outer = nullptr; // a child's sunken edge around it, if it has one
    PlatformWindow *parentWin = nullptr;
    PlatformWindow *owner = nullptr; // pop-ups: the owner window
    // Both paint flags start set, so the first paint fills the background and runs the paint
    // handler. shared makes painting hold the draw lock.
    int needPaint = 1, needErase = 1, shared = 0, madeTopmost = 0;
    int destroying = 0; // its destroy handler runs or has run
    int destroyed = 0;  // gone: no more events reach the handlers
    // Maps the caller's timer id to the one Qt gave out.
    struct Timer {
        uintptr_t id;
        int qtId; // 0 marks a free slot
    } timers[kWindowTimerCapacity] = {};

  protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool event(QEvent *e) override;
};

// The main window's top level: the menu bar above the client window.
struct MainFrame : public QWidget {
    // Null until WindowCreateMain sets it, so the event functions test it first.
    PlatformWindow *client = nullptr;

  protected:
    void closeEvent(QCloseEvent *e) override;
    bool event(QEvent *e) override;
};

// The sunken edge around a child's client area: dark gray and white outside, black and light
// gray inside, as the platform's 3-D client edge.
struct SunkenEdge : public QWidget {
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        int r = width() - 1, b = height() - 1;
        const struct {
            int inset;
            QColor topLeft, bottomRight;
        } rings[2] = {{0, QColor(128, 128, 128), QColor(255, 255, 255)},
                      {1, QColor(0, 0, 0), QColor(192, 192, 192)}};
        // The outer ring lies on the widget's border, and the inner one is inset by a pixel on
        // each side.
        for (const auto &ring : rings) {
            int i = ring.inset;
            p.setPen(ring.topLeft);
            p.drawLine(i, i, r - i, i);
            p.drawLine(i, i, i, b - i);
            p.setPen(ring.bottomRight);
            p.drawLine(i, b - i, r - i, b - i);
            // Starts one row lower, so the top right corner keeps the colour of the top line.
            p.drawLine(r - i, i + 1, r - i, b - i);
        }
    }
};

// Esc and Q, before any widget sees them.
struct AcceleratorFilter : public QObject {
  protected:
    // Returning true stops the event there, and false lets it go on to the widget.
    bool eventFilter(QObject *object, QEvent *event) override;
};

// Module state.
static WindowClass classes[kWindowClassCapacity];
static PlatformWindow *windows[kWindowCapacity]; // live windows; null marks a free slot
static PlatformWindow *captureWindow;
// Null until UiSetDrawLock is called. Shared windows are then painted without locking.
static CriticalSection *drawLock;
static AcceleratorFilter *acceleratorFilter;
static QTimer *refreshTimer;

// A plain cast without a check. WindowExists is the test for a handle whose window may be gone.
static PlatformWindow *Win(WindowHandle h) {
    return static_cast<PlatformWindow *>(h);
}

int WindowClassRegister(const char *name, const WindowHandlers *handlers, int hasBackground,
                        Colour background) {
    // An empty name is refused because it marks a free slot. The length test leaves room for the
    // terminator that strcpy writes.
    if (!name || !*name || std::strlen(name) >= (size_t)kClassNameCapacity || !handlers) return 0;
    WindowClass *slot = nullptr;
    for (WindowClass &c : classes) {
        if (std::strcmp(c.name, name) == 0) {
            slot = &c;
            break;
        }
        // Remembers the first free slot but keeps looking, since the name may already be
        // registered further on.
        if (!slot && !c.name[0]) slot = &c;
    }
    if (!slot) return 0;
    std::strcpy(slot->name, name);
    slot->handlers = *handlers;
    slot->hasBackground = hasBackground;
    slot->background = background;
    return 1;
}

static const WindowClass *FindClass(const char *name) {
    // An empty name would otherwise match the first free slot.
    if (!name || !*name) return nullptr;
    for (const WindowClass &c : classes)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

// Returns 0 when the table is full. The caller then has to delete the widget itself.
static int Register(PlatformWindow *w) {
    for (PlatformWindow *&slot : windows) {
        if (slot) continue;
        slot = w;
        return 1;
    }
    return 0;
}

// Compares addresses and reads only windows found in the table, so it can be asked about a handle
// whose widget has been deleted. A window whose destroy handler has finished counts as gone.
int WindowExists(WindowHandle h) {
    if (!h) return 0;
    for (PlatformWindow *w : windows)
        if (w == h) return !w->destroyed;
    return 0;
}

static void RunPaint(PlatformWindow *w) {
    if (w->destroyed || !w->needPaint || !w->surface) return;
    // Cleared before the handler runs, so an invalidation made inside the handler stays pending
    // for the next paint.
    w->needPaint = 0;
    // The background is filled when an erase was asked for and the class has one. Otherwise the
    // handler draws over the old image.
    if (w->needErase && w->cls->hasBackground) FillSurface(w->surface, w->cls->background);
    w->needErase = 0;
    if (w->cls->handlers.paint) w->cls->handlers.paint(w, w->record);
}

// Runs for any repaint Qt wants, such as an uncovered area. Unless the window was invalidated, the
// kept image is copied again without calling the paint handler.
void PlatformWindow::paintEvent(QPaintEvent *) {
    if (destroyed || !surface) return;
    RunPaint(this);
    // Taken before the copy. What RunPaint drew needs no second refresh, while anything drawn by
    // another thread from here on sets the flag again.
    SurfaceTakeDirty(surface);
    QPainter painter(this);
    // The lock covers the copy alone, and RunPaint has finished by then, so the paint handler is
    // not called with this lock taken here.
    if (shared && drawLock) EnterCriticalSection(drawLock);
    // The image wraps the surface's memory without copying it. A row is width * 4 bytes, matching
    // the unpadded layout of the surface.
    QImage image(reinterpret_cast<const uchar *>(SurfacePixels(surface)), SurfaceWidth(surface),
                 SurfaceHeight(surface), SurfaceWidth(surface) * 4, QImage::Format_RGB32);
    painter.drawImage(0, 0, image);
    if (shared && drawLock) LeaveCriticalSection(drawLock);
}

void PlatformWindow::mousePressEvent(QMouseEvent *e) {
    // Other buttons are dropped without reaching the handlers.
    if (destroyed || e->button() != Qt::LeftButton) return;
    QPoint p = e->position().toPoint();
    if (cls->handlers.mouseDown) cls->handlers.mouseDown(this, record, p.x(), p.y());
}

void PlatformWindow::mouseReleaseEvent(QMouseEvent *e) {
    if (destroyed || e->button() != Qt::LeftButton) return;
    QPoint p = e->position().toPoint();
    if (cls->handlers.mouseUp) cls->handlers.mouseUp(this, record, p.x(), p.y());
}

// Qt sends moves only while a button is held, unless mouse tracking is turned on for the widget.
void PlatformWindow::mouseMoveEvent(QMouseEvent *e) {
    if (destroyed) return;
    QPoint p = e->position().toPoint();
    if (cls->handlers.mouseMove) cls->handlers.mouseMove(this, record, p.x(), p.y());
}

void PlatformWindow::timerEvent(QTimerEvent *e) {
    if (destroyed) return;
    for (auto &t : timers) {
        if (t.qtId != e->timerId()) continue;
        if (cls->handlers.timer) cls->handlers.timer(this, record, t.id);
        // Leaves the loop right after the handler, which may have killed this timer or destroyed
        // the window.
        return;
    }
}

// A nonzero answer means the handler dealt with the close itself. Zero, also given when there is
// no handler, asks the caller for its default action.
static int OfferClose(PlatformWindow *w) {
    return w->cls->handlers.close ? w->cls->handlers.close(w, w->record) : 0;
}

void PlatformWindow::closeEvent(QCloseEvent *e) {
    // Pop-ups are never closed by the window system: the close box hides them.
    e->ignore();
    if (destroyed || kind != KindPopup) return;
    // Hiding keeps the window, its record and its surface, so WindowShow can bring it back.
    if (!OfferClose(this)) hide();
}

// A pop-up stays on top once it has had the focus. Changing the flag re-creates the native
// window, so it is done after the activation has been delivered.
static void MakeTopmost(PlatformWindow *w) {
    if (w->madeTopmost) return;
    // Set before the delayed call is queued, so further activations do not queue another.
    w->madeTopmost = 1;
    // With w as context, Qt drops the call if the widget is deleted first. The destroyed test
    // covers the time between destruction and that deletion.
    QTimer::singleShot(0, w, [w] {
        if (w->destroyed) return;
        // Changing a window flag hides the widget, so the visibility is read first and restored
        // afterwards.
        bool visible = w->isVisible();
        w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (visible) w->show();
    });
}

// Pop-ups and the main frame both report here. The handler gets 1 when the window becomes active
// and 0 when it stops being so.
static void Activation(PlatformWindow *w, int gained) {
    if (w->destroyed) return;
    if (gained && w->kind == KindPopup) MakeTopmost(w);
    if (w->cls->handlers.focus) w->cls->handlers.focus(w, w->record, gained);
}

bool PlatformWindow::event(QEvent *e) {
    if (kind == KindPopup && e->type() == QEvent::WindowActivate) Activation(this, 1);
    if (kind == KindPopup && e->type() == QEvent::WindowDeactivate) Activation(this, 0);
    // The event still goes on to QWidget, which handles painting, mouse and other types.
    return QWidget::event(e);
}

void MainFrame::closeEvent(QCloseEvent *e) {
    // Qt must not close the frame itself, because WindowDestroy runs the handlers and deletes the
    // widget later.
    e->ignore();
    if (!client || client->destroying) return;
    // Unlike a pop-up, the main window is destroyed when its close handler is absent or returns 0.
    if (!OfferClose(client)) WindowDestroy(client);
}

bool MainFrame::event(QEvent *e) {
    if (client && e->type() == QEvent::WindowActivate) Activation(client, 1);
    if (client && e->type() == QEvent::WindowDeactivate) Activation(client, 0);
    return QWidget::event(e);
}

// Fills in the common fields, runs the creation handler; null (window gone) when it fails.
static WindowHandle Finish(PlatformWindow *w, const WindowClass *cls, int width, int height,
                           void *record) {
    w->cls = cls;
    w->record = record;
    w->surface = SurfaceCreate(width, height);
    // The surface is tested first, so no table slot is taken without one. The creation handler has
    // not run yet, so nothing has to be told of the failure.
    if (!w->surface || !Register(w)) {
        SurfaceDelete(w->surface);
        // Deletes the outermost widget, the frame or the sunken edge if there is one, and Qt
        // deletes the window inside with it.
        delete (w->outer ? w->outer : w->top && w->top != w ? w->top : static_cast<QWidget *>(w));
        return nullptr;
    }
    // Gives the creation handler a filled surface. If the class has a background, the first paint
    // fills it again, so lasting content belongs in the paint handler.
    if (cls->hasBackground)
        FillSurface(w->surface, cls->background);
    else
        FillSurface(w->surface, Rgb(192, 192, 192));
    // The window is already in the table here, so failure goes through WindowDestroy, and the
    // destroy handler runs as well.
    if (cls->handlers.create && cls->handlers.create(w, record) == -1) {
        WindowDestroy(w);
        return nullptr;
    }
    return w;
}

WindowHandle WindowCreateChild(const char *className, WindowHandle parent, int x, int y, int w,
                               int h, void *record) {
    const WindowClass *cls = FindClass(className);
    PlatformWindow *p = Win(parent);
    // The cast above reads nothing from the handle, so testing it here is early enough.
    if (!cls || !WindowExists(parent) || w <= 0 || h <= 0) return nullptr;
    PlatformWindow *win = new PlatformWindow(p, Qt::Widget);
    win->kind = KindChild;
    win->parentWin = p;
    win->setGeometry(x, y, w, h);
    WindowHandle handle = Finish(win, cls, w, h, record);
    // Shown at once, though it appears on screen only when its parent is visible.
    if (handle) win->show();
    return handle;
}

WindowHandle WindowCreateSunkenChild(const char *className, WindowHandle parent, int x, int y,
                                     int w, int h, void *record) {
    const WindowClass *cls = FindClass(className);
    PlatformWindow *p = Win(parent);
    // The given size includes the edge. The surface and the handlers' coordinates cover only the
    // area inside it.
    int cw = w - 2 * kSunkenEdge, ch = h - 2 * kSunkenEdge;
    if (!cls || !WindowExists(parent) || cw <= 0 || ch <= 0) return nullptr;
    SunkenEdge *edge = new SunkenEdge(p);
    edge->setGeometry(x, y, w, h);
    PlatformWindow *win = new PlatformWindow(edge, Qt::Widget);
    win->kind = KindChild;
    // The Qt parent is the edge, while parentWin names the program's window, so WindowParent skips
    // the edge.
    win->parentWin = p;
    win->outer = edge;
    win->setGeometry(kSunkenEdge, kSunkenEdge, cw, ch);
    WindowHandle handle = Finish(win, cls, cw, ch, record);
    if (handle) edge->show();
    return handle;
}

WindowHandle WindowCreatePopup(const char *className, WindowHandle owner, const char *title, int x,
                               int y, int w, int h, void *record) {
    const WindowClass *cls = FindClass(className);
    // The given size is that of the whole window. Taking off the frame leaves the client area.
    int cw = w - kPopupFrameWidth, ch = h - kPopupFrameHeight;
    if (!cls || cw <= 0 || ch <= 0 || (owner && !WindowExists(owner))) return nullptr;
    PlatformWindow *o = Win(owner);
    // An owner that is a child has no top of its own, so the top-level widget around it is used.
    QWidget *ownerTop = o ? (o->top ? o->top : o->window()) : nullptr;
    // CustomizeWindowHint turns off the default buttons, so only the title, system menu and close
    // button named here are asked for.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    PlatformWindow *win = new PlatformWindow(ownerTop, flags);
    win->kind = KindPopup;
    win->top = win;
    win->owner = o;
    win->setWindowTitle(QString::fromLocal8Bit(title ? title : ""));
    // A fixed size keeps the widget equal to its surface, which is allocated once and not resized.
    win->setFixedSize(cw, ch);
    win->move(x, y);
    // The pop-up is left hidden until WindowShow.
    return Finish(win, cls, cw, ch, record);
}

WindowHandle WindowCreateMain(const char *className, const char *title, int x, int y,
                              int clientWidth, int clientHeight, const MenuEntry *menu,
                              int menuCount, void *record) {
    const WindowClass *cls = FindClass(className);
    if (!cls || clientWidth <= 0 || clientHeight <= 0) return nullptr;
    MainFrame *frame = new MainFrame;
    frame->setWindowTitle(QString::fromLocal8Bit(title ? title : ""));
    PlatformWindow *client = new PlatformWindow(frame, Qt::Widget);
    client->kind = KindMain;
    client->top = frame;
    // Joins the two before Finish, so a failed creation can remove the frame along with the
    // client.
    frame->client = client;
    int menuHeight = 0;
    if (menu && menuCount > 0) {
        QMenuBar *bar = new QMenuBar(frame);
        // Keeps the bar inside the frame on every platform, since its height is part of the layout
        // below.
        bar->setNativeMenuBar(false);
        for (int i = 0; i < menuCount; i++) {
            const MenuEntry &e = menu[i];
            // An entry with items becomes a drop-down menu. One without sends its command straight
            // from the bar.
            if (e.items) {
                QMenu *sub = bar->addMenu(QString::fromLocal8Bit(e.text));
                for (int j = 0; j < e.itemCount; j++) {
                    // Copied so that the lambda holds a value, and the menu table need not outlive
                    // this call.
                    int command = e.items[j].command;
                    QAction *a = sub->addAction(QString::fromLocal8Bit(e.items[j].text));
                    QObject::connect(a, &QAction::triggered, client,
                                     [client, command] { WindowSendCommand(client, command); });
                }
            } else {
                int command = e.command;
                QAction *a = bar->addAction(QString::fromLocal8Bit(e.text));
                QObject::connect(a, &QAction::triggered, client,
                                 [client, command] { WindowSendCommand(client, command); });
            }
        }
        menuHeight = bar->sizeHint().height();
        bar->setGeometry(0, 0, clientWidth, menuHeight);
    }
    // The client sits under the bar: with a bar 22 high, a 400 x 300 client starts at y = 22 in a
    // frame of 400 x 322.
    client->setGeometry(0, menuHeight, clientWidth, clientHeight);
    frame->setFixedSize(clientWidth, menuHeight + clientHeight);
    frame->move(x, y);
    return Finish(client, cls, clientWidth, clientHeight, record);
}

// Owned pop-ups first, then the window itself (which still answers placement queries while
// its handler runs), then its children.
static void DestroyTree(PlatformWindow *w) {
    // Ends the recursion, and ignores a destroy handler that destroys its own window again.
    if (w->destroying) return;
    w->destroying = 1;
    for (PlatformWindow *o : windows)
        if (o && o->owner == w) DestroyTree(o);
    // Timers stop before the destroy handler, so no tick arrives for a record the handler has
    // released.
    for (auto &t : w->timers)
        if (t.qtId) w->killTimer(t.qtId), t.qtId = 0;
    if (w->cls->handlers.destroy) w->cls->handlers.destroy(w, w->record);
    // Set after the handler, so WindowGetRect still works inside it. From here on, event functions
    // return early.
    w->destroyed = 1;
    if (captureWindow == w) captureWindow = nullptr;
    // Children go after their parent's handler has run, so that handler can still use them.
    for (PlatformWindow *c : windows)
        if (c && c->parentWin == w) DestroyTree(c);
}

void WindowDestroy(WindowHandle h) {
    PlatformWindow *w = Win(h);
    if (!WindowExists(h) || w->destroying) return;
    DestroyTree(w);
    // The widgets go once the events being delivered to them are over; their surfaces and
    // table slots go now.
    for (PlatformWindow *&slot : windows) {
        // Sweeps the whole table, because DestroyTree may have marked pop-ups and children besides
        // w.
        if (!slot || !slot->destroyed) continue;
        SurfaceDelete(slot->surface);
        slot->surface = nullptr;
        slot = nullptr;
    }
    // w can still be read here, as its widget is deleted later. The outermost widget is chosen so
    // that the frame or edge goes too.
    QWidget *widget = w->top ? w->top : w->outer ? w->outer : w;
    widget->hide();
    widget->deleteLater();
}

void *WindowRecord(WindowHandle h) {
    return h ? Win(h)->record : nullptr;
}
// Null once the window has been destroyed, even while its widget still waits for deletion.
SurfaceHandle WindowSurface(WindowHandle h) {
    return h ? Win(h)->surface : nullptr;
}
WindowHandle WindowParent(WindowHandle h) {
    return h ? Win(h)->parentWin : nullptr;
}

// The client area alone, without frame, menu bar or sunken edge. A null handle gives 0 x 0.
void WindowClientSize(WindowHandle h, int *width, int *height) {
    PlatformWindow *w = Win(h);
    if (width) *width = w ? w->width() : 0;
    if (height) *height = w ? w->height() : 0;
}

void WindowInvalidate(WindowHandle h, int erase) {
    PlatformWindow *w = Win(h);
    if (!w || w->destroyed) return;
    w->needPaint = 1;
    // An erase request stays until the next paint, and a later call without erase does not cancel
    // it. Several calls before that paint lead to one run of the handler.
    if (erase) w->needErase = 1;
    w->update();
}

// Runs a pending paint handler at once on the surface. The drawing reaches the screen with the
// next refresh, through the dirty flag.
void WindowUpdate(WindowHandle h) {
    if (h) RunPaint(Win(h));
}

void WindowSetShared(WindowHandle h, int shared) {
    if (h) Win(h)->shared = shared;
}

static QWidget *TopOf(PlatformWindow *w) {
    return w->top;
}

void WindowShow(WindowHandle h, int command) {
    PlatformWindow *w = Win(h);
    if (!w || w->destroyed) return;
    // A child with a sunken edge shows and hides with its edge.
    QWidget *t = TopOf(w) ? TopOf(w) : w->outer ? w->outer : w;
    // For a top-level window showNormal also restores it from the minimized state, while a child
    // is simply shown.
    if (command == ShowHide)
        t->hide();
    else if (TopOf(w))
        t->showNormal();
    else
        t->show();
}

void WindowSetTitle(WindowHandle h, const char *title) {
    PlatformWindow *w = Win(h);
    if (w && !w->destroyed && TopOf(w)) TopOf(w)->setWindowTitle(QString::fromLocal8Bit(title));
}

int WindowIsVisible(WindowHandle h) {
    PlatformWindow *w = Win(h);
    // Qt reports a child as visible only when the windows around it are visible too.
    return w && !w->destroyed && (TopOf(w) ? TopOf(w)->isVisible() : w->isVisible());
}

int WindowIsTopmost(WindowHandle h) {
    PlatformWindow *w = Win(h);
    return w && TopOf(w) && (TopOf(w)->windowFlags() & Qt::WindowStaysOnTopHint) ? 1 : 0;
}

int WindowIsMinimized(WindowHandle h) {
    PlatformWindow *w = Win(h);
    return w && TopOf(w) && TopOf(w)->isMinimized();
}

int WindowGetRect(WindowHandle h, WindowRect *rect) {
    PlatformWindow *w = Win(h);
    if (!w || w->destroyed || !TopOf(w) || !rect) return 0;
    // frameGeometry includes the title bar and borders. Right and bottom are one past the last
    // pixel: x = 100 with a width of 300 gives right = 400.
    QRect r = TopOf(w)->frameGeometry();
    rect->left = r.x();
    rect->top = r.y();
    rect->right = r.x() + r.width();
    rect->bottom = r.y() + r.height();
    return 1;
}

int WindowMove(WindowHandle h, int x, int y) {
    PlatformWindow *w = Win(h);
    if (!w || w->destroyed || !TopOf(w)) return 0;
    // For a top-level widget the position includes the frame, so left and top from WindowGetRect
    // can be passed back unchanged.
    TopOf(w)->move(x, y);
    return 1;
}

int WindowSetTimer(WindowHandle h, uintptr_t id, int milliseconds) {
    PlatformWindow *w = Win(h);
    if (!w || w->destroyed || milliseconds < 0) return 0;
    // The same id again restarts its timer with the new interval.
    PlatformWindow::Timer *slot = nullptr;
    for (auto &t : w->timers)
        if (t.qtId && t.id == id) slot = &t;
    if (slot) w->killTimer(slot->qtId);
    // A free slot is looked for only when the id was not running already.
    for (auto &t : w->timers)
        if (!slot && !t.qtId) slot = &t;
    if (!slot) return 0;
    slot->id = id;
    // startTimer returns 0 on failure, which leaves the slot marked free.
    slot->qtId = w->startTimer(milliseconds, Qt::PreciseTimer);
    return slot->qtId != 0;
}

int WindowKillTimer(WindowHandle h, uintptr_t id) {
    PlatformWindow *w = Win(h);
    if (!w) return 0;
    for (auto &t : w->timers) {
        if (!t.qtId || t.id != id) continue;
        w->killTimer(t.qtId);
        t.qtId = 0;
        return 1;
    }
    return 0;
}

// Only records the window for WindowGetCapture and does not grab the mouse. DestroyTree clears it
// when that window goes.
void WindowSetCapture(WindowHandle h) {
    captureWindow = Win(h);
}
void WindowReleaseCapture() {
    captureWindow = nullptr;
}
WindowHandle WindowGetCapture() {
    return captureWindow;
}

// Buttons, menus and the accelerator all arrive here. The result is the handler's own, or 0 when
// the window or the handler is missing.
int WindowSendCommand(WindowHandle h, int command) {
    PlatformWindow *w = Win(h);
    if (!WindowExists(h) || !w->cls->handlers.command) return 0;
    return w->cls->handlers.command(w, w->record, command);
}

void WindowClose(WindowHandle h) {
    PlatformWindow *w = Win(h);
    if (!WindowExists(h) || !TopOf(w)) return;
    // Goes through closeEvent like a click on the close box, so the close handler can still take
    // it over.
    TopOf(w)->close();
}

// Closes any modal box first (nobody is there to answer it), then the window.
static void CloseForSelfTest(PlatformWindow *w) {
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->close();
        // Looks again after 50 ms, since another modal box may be open beneath the first. The
        // window is closed once none is left.
        QTimer::singleShot(50, w, [w] { CloseForSelfTest(w); });
        return;
    }
    WindowClose(w);
}

void WindowCloseAfter(WindowHandle h, int milliseconds) {
    PlatformWindow *w = Win(h);
    if (!WindowExists(h)) return;
    QTimer::singleShot(milliseconds, w, [w] { CloseForSelfTest(w); });
}

QWidget *WindowTopWidget(WindowHandle h) {
    PlatformWindow *w = Win(h);
    // A child has no top of its own, so the top-level widget containing it is returned.
    return w ? (TopOf(w) ? TopOf(w) : w->window()) : nullptr;
}

QWidget *WindowClientWidget(WindowHandle h) {
    return Win(h);
}

// The window handle whose top-level widget is top, if the program made it.
static PlatformWindow *TopLevelWindow(QWidget *top) {
    for (PlatformWindow *w : windows)
        if (w && !w->destroyed && w->top == top) return w;
    return nullptr;
}

bool AcceleratorFilter::eventFilter(QObject *object, QEvent *event) {
    // An application filter sees events for all kinds of objects. The cast further down needs a
    // widget.
    if (event->type() != QEvent::KeyPress || !object->isWidgetType()) return false;
    // A modal box or dialog runs without the program's accelerators.
    if (QApplication::activeModalWidget()) return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Shift is left out of the mask, so Q and Shift+Q both count while Ctrl+Q goes on to the
    // widget. Esc counts with any modifier.
    Qt::KeyboardModifiers mods =
        key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    bool esc = key->key() == Qt::Key_Escape;
    bool q = key->key() == Qt::Key_Q && mods == Qt::NoModifier;
    if (!esc && !q) return false;
    PlatformWindow *w = TopLevelWindow(static_cast<QWidget *>(object)->window());
    // A key in a top-level widget that is not in the table is left to that widget.
    if (!w) return false;
    // The key is swallowed whatever the command handler returns.
    WindowSendCommand(w, 103);
    return true;
}

void UiLoadAccelerators() {
    // Needs the application object to exist. Further calls do nothing, so the filter is installed
    // once.
    if (!acceleratorFilter && QCoreApplication::instance()) {
        acceleratorFilter = new AcceleratorFilter;
        QCoreApplication::instance()->installEventFilter(acceleratorFilter);
    }
}

void UiSetDrawLock(CriticalSection *lock) {
    drawLock = lock;
}

// Presents every surface that was drawn since it was last presented.
static void RefreshDirty() {
    // update only schedules a paint, and paintEvent copies the pixels. A hidden window loses
    // nothing when its flag is taken, because showing it copies the whole surface.
    for (PlatformWindow *w : windows)
        if (w && !w->destroyed && w->surface && SurfaceTakeDirty(w->surface)) w->update();
}

void WindowLayerStart() {
    if (refreshTimer) return;
    refreshTimer = new QTimer(QCoreApplication::instance());
    QObject::connect(refreshTimer, &QTimer::timeout, [] { RefreshDirty(); });
    refreshTimer->start(kRefreshMs);
}

void WindowLayerStop() {
    // Starts from the windows without parent or owner, as DestroyTree reaches the rest. Slots
    // emptied on the way are skipped.
    for (PlatformWindow *w : windows)
        if (w && !w->parentWin && !w->owner) WindowDestroy(w);
    // The message loop has ended, so the deletions queued by deleteLater are carried out here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (acceleratorFilter) {
        QCoreApplication::instance()->removeEventFilter(acceleratorFilter);
        delete acceleratorFilter;
        acceleratorFilter = nullptr;
    }
    delete refreshTimer;
    refreshTimer = nullptr;
}
