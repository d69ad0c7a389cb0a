// Standard push buttons: a QPushButton child whose click hands a command to the top-level window
// of its parent, the way the system's "button" class notifies its parent window. Read-only text
// boxes: a QLineEdit child that the operator can select from but not type into.
#include "platform/ui/stdcontrols.h"

#include <QLineEdit>
#include <QPushButton>
#include <cstdio>

#include "platform/ui/qtwindow.h"
#include "platform/ui/window.h"

struct PushButton {
    QPushButton *widget; // null marks a free slot; cleared when Qt deletes it with its parent
    WindowHandle target; // the top-level window that receives the command
    int command;
};

// Module state.
static PushButton pushButtons[kPushButtonCapacity];

static WindowHandle TopLevel(WindowHandle window) {
    while (WindowParent(window))
        window = WindowParent(window);
    return window;
}

PushButtonHandle PushButtonCreate(WindowHandle parent, const char *text, int x, int y, int w, int h,
                                  int command) {
    if (!WindowExists(parent) || w <= 0 || h <= 0) return nullptr;
    PushButton *slot = nullptr;
    for (PushButton &b : pushButtons) {
        if (!b.widget) {
            slot = &b;
            break;
        }
    }
    if (!slot) return nullptr;
    QPushButton *widget =
        new QPushButton(QString::fromLocal8Bit(text ? text : ""), WindowClientWidget(parent));
    widget->setGeometry(x, y, w, h);
    widget->setAutoDefault(false);
    slot->widget = widget;
    slot->target = TopLevel(parent);
    slot->command = command;
    QObject::connect(widget, &QPushButton::clicked, widget, [slot] {
        if (WindowExists(slot->target)) WindowSendCommand(slot->target, slot->command);
    });
    QObject::connect(widget, &QObject::destroyed, [slot] { *slot = PushButton{}; });
    widget->show();
    return slot;
}

void PushButtonClick(PushButtonHandle button) {
    if (button && button->widget) button->widget->click();
}

int PushButtonCommand(PushButtonHandle button) {
    return button ? button->command : 0;
}

struct TextBox {
    QLineEdit *widget; // null marks a free slot; cleared when Qt deletes it with its parent
};

// Module state.
static TextBox textBoxes[kTextBoxCapacity];

TextBoxHandle TextBoxCreate(WindowHandle parent, int x, int y, int w, int h) {
    if (!WindowExists(parent) || w <= 0 || h <= 0) return nullptr;
    TextBox *slot = nullptr;
    for (TextBox &b : textBoxes) {
        if (!b.widget) {
            slot = &b;
            break;
        }
    }
    if (!slot) return nullptr;
    QLineEdit *widget = new QLineEdit(WindowClientWidget(parent));
    widget->setGeometry(x, y, w, h);
    widget->setReadOnly(true);
    widget->setFrame(true); // the sunken client edge
    widget->setFocusPolicy(Qt::ClickFocus);
    slot->widget = widget;
    QObject::connect(widget, &QObject::destroyed, [slot] { *slot = TextBox{}; });
    widget->show();
    return slot;
}

void TextBoxSetText(TextBoxHandle box, const char *text) {
    if (!box || !box->widget) return;
    box->widget->setText(QString::fromLocal8Bit(text ? text : ""));
    box->widget->setCursorPosition(0); // a long path shows its beginning, as the edit control does
}

void TextBoxGetText(TextBoxHandle box, char *out, int capacity) {
    if (!out || capacity <= 0) return;
    out[0] = 0;
    if (!box || !box->widget) return;
    std::snprintf(out, size_t(capacity), "%s", box->widget->text().toLocal8Bit().constData());
}
