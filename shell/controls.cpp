#include "shell/controls.h"

#include "shell/delivery.h"
#include "shell/text_bytes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QValidator>
#include <QWidget>

#include <algorithm>
#include <limits>

using shell::fromBytes;
using shell::toBytes;

namespace {

// A single-line field never holds a line break. Text the user inserts (pasting, dropping, an
// input method, assistive technology) is cut at its first break, as a single-line edit control
// does, and what stood after the caret stays. Breaks are CR and LF (so CR LF as well) and
// Unicode's other mandatory breaks: VT, FF, NEL, LS and PS. An assignment from code passes
// unchanged: a value from the state file holds no CR or LF, and its other characters must reach
// the recompute and go back into the file as they came.
class SingleLine : public QValidator
{
public:
    SingleLine(const bool &assigning, QObject *parent)
        : QValidator(parent)
        , m_assigning(assigning)
    { }

    State validate(QString &input, int &pos) const override
    {
        if (m_assigning)
            return Acceptable;
        const auto isBreak = [](QChar c) {
            const char16_t u = c.unicode();
            return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
        };
        for (;;) {
            const auto found = std::find_if(input.cbegin(), input.cend(), isBreak);
            if (found == input.cend())
                return Acceptable;
            const auto at = static_cast<int>(found - input.cbegin());
            // The insertion ends at the caret: its rest goes, the text after the caret stays.
            if (pos > at) {
                input.remove(at, pos - at);
                pos = at;
            } else {
                input.truncate(at);
            }
        }
    }

private:
    const bool &m_assigning;
};

} // namespace

TControl::TControl(std::string name, QWidget *widget)
    : m_name(std::move(name))
    , m_widget(widget)
{
    m_widget->setObjectName(QString::fromStdString(m_name));
}

TControl::~TControl()
{
    delete m_widget;
}

int TControl::Left() const
{
    return m_widget->x();
}
int TControl::Top() const
{
    return m_widget->y();
}
int TControl::Width() const
{
    return m_widget->width();
}
int TControl::Height() const
{
    return m_widget->height();
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    m_widget->setGeometry(left, top, width, height);
    adjustAutoSize();
}

void TControl::SetAccessibleName(const std::string &name)
{
    m_widget->setAccessibleName(QString::fromStdString(name));
}

void TControl::adjustAutoSize()
{ }

TEdit::TEdit(std::string name, QWidget *parent)
    : TControl(std::move(name), new QLineEdit(parent))
    , m_edit(static_cast<QLineEdit *>(widget()))
{
    m_edit->setMaxLength(std::numeric_limits<int>::max());
    m_edit->setValidator(new SingleLine(m_assigning, m_edit));
    // Only the user's edits arrive here: assignments from code raise the event themselves.
    QObject::connect(
        m_edit, &QLineEdit::textChanged, m_edit, [this] { shell::Deliver([this] { changed(); }); });
}

std::string TEdit::Text() const
{
    return toBytes(m_edit->text());
}

void TEdit::SetText(std::string_view text)
{
    if (text == Text())
        return;
    const std::string_view held = text.substr(0, text.find('\0'));
    const QString shown = fromBytes(held);
    {
        const QSignalBlocker blocker(m_edit);
        m_assigning = true;
        m_edit->setText(shown);
        m_assigning = false;
    }
    shell::Deliver([this] { changed(); });
    if (held.size() != text.size() || toBytes(shown) != held)
        changed();
}

void TEdit::changed()
{
    if (OnChange)
        OnChange(this);
}

void TEdit::adjustAutoSize()
{
    m_edit->resize(m_edit->width(), m_edit->sizeHint().height());
}

TLabel::TLabel(std::string name, QWidget *parent)
    : TControl(std::move(name), new QLabel(parent))
    , m_label(static_cast<QLabel *>(widget()))
{
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFocusPolicy(Qt::NoFocus);
}

std::string TLabel::Caption() const
{
    return toBytes(m_label->text());
}

void TLabel::SetCaption(std::string_view caption)
{
    const QString text = fromBytes(caption);
    if (text == m_label->text())
        return;
    m_label->setText(text);
    // A label with an accessible name reports only that name, so a screen reader would never
    // reach the caption itself: it goes to the description, which is read after the name.
    m_label->setAccessibleDescription(text);
    adjustAutoSize();
}

void TLabel::adjustAutoSize()
{
    m_label->adjustSize(); // the top-left corner stays, so the label grows to the right
}

TButton::TButton(std::string name, QWidget *parent)
    : TControl(std::move(name), new QPushButton(parent))
    , m_button(static_cast<QPushButton *>(widget()))
{
    m_button->setAutoDefault(false);
    QObject::connect(m_button, &QPushButton::clicked, m_button, [this] {
        shell::Deliver([this] {
            if (OnClick)
                OnClick(this);
        });
    });
}

std::string TButton::Caption() const
{
    return toBytes(m_button->text());
}

void TButton::SetCaption(std::string_view caption)
{
    m_button->setText(fromBytes(caption));
}

void TButton::Click()
{
    m_button->click();
}
