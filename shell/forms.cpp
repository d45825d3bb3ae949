#include "shell/forms.h"

#include "shell/application.h"
#include "shell/native_geometry.h"
#include "shell/scaling.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace {

QString fromBytes(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toBytes(const QString &text)
{
    return text.toUtf8().toStdString();
}

// X11 coordinates are 16-bit, and a window never needs to be larger than the desktop: beyond
// these the native window is clamped while the recorded value keeps what was assigned.
constexpr int nativePositionLimit = 30000;

int nativePosition(int value)
{
    return std::clamp(value, -nativePositionLimit, nativePositionLimit);
}

int nativeSize(int value, int desktop)
{
    return std::clamp(value, 1, std::max(desktop, 1));
}

// The window system answers a geometry request within this time; a report that differs from the
// request after it is the user's.
constexpr qint64 answerTimeoutMs = 2000;
constexpr int positionGroup = 0;
constexpr int sizeGroup = 1;

} // namespace

// ---- controls ---------------------------------------------------------------------------------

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
    // Only the user's edits arrive here: assignments from code raise the event themselves.
    QObject::connect(m_edit, &QLineEdit::textChanged, m_edit,
        [this] { Application->Deliver([this] { changed(); }); });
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
        m_edit->setText(shown);
    }
    Application->Deliver([this] { changed(); });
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
        Application->Deliver([this] {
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

// ---- the form's window ------------------------------------------------------------------------

class TForm::Window : public QWidget
{
    static inline const auto applyIconEvent
        = static_cast<QEvent::Type>(QEvent::registerEventType());

public:
    explicit Window(TForm &form)
        : m_form(form)
    { }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == applyIconEvent) {
            Application->ApplyIcon();
            return true;
        }
        if (event->type() == QEvent::WindowActivate)
            m_form.focusEntered();
        return QWidget::event(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        // The toolkit never closes the window by itself; only the close path decides.
        event->ignore();
        m_form.closeRequested();
    }
    void moveEvent(QMoveEvent *event) override
    {
        QWidget::moveEvent(event);
        m_form.nativeGeometryChanged(true, false);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_form.nativeGeometryChanged(false, true);
    }
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        // The icon waits for the first frame that shows the loaded state.
        if (!m_iconRequested && Application->ActiveFormRecord() == &m_form) {
            m_iconRequested = true;
            QCoreApplication::postEvent(this, new QEvent(applyIconEvent));
        }
    }
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange)
            m_form.windowStateChanged();
        QWidget::changeEvent(event);
    }

private:
    TForm &m_form;
    bool m_iconRequested = false;
};

// A window manager may withhold the focus from a new window. A click or a key that reaches the
// window before its first activation activates it first, as a click would anywhere else, so the
// state is always loaded before anything can save it.
class TForm::ActivationFilter : public QObject
{
public:
    explicit ActivationFilter(TForm &form)
        : m_form(form)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress) {
            if (auto *target = qobject_cast<QWidget *>(watched);
                target && target->window() == m_form.widget())
                m_form.userInputBeforeActivation();
        }
        return false;
    }

private:
    TForm &m_form;
};

TForm::TForm()
    : m_window(std::make_unique<Window>(*this))
{
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
}

TForm::~TForm()
{
    m_configureWatch.reset();
    m_activationFilter.reset();
    m_controls.clear();
    m_window.reset();
}

QWidget *TForm::widget() const
{
    return m_window.get();
}

std::string TForm::Caption() const
{
    return toBytes(m_window->windowTitle());
}

void TForm::SetCaption(std::string_view caption)
{
    m_window->setWindowTitle(fromBytes(caption));
}

void TForm::Construct(std::string_view className)
{
    TPublished published;
    Publish(published);

    const QString wanted = fromBytes(className);
    const QDir forms(QStringLiteral(":/forms"));
    QString found;
    for (const QString &entry : forms.entryList(QDir::Files)) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0) {
            found = forms.filePath(entry);
            break;
        }
    }
    if (!found.isEmpty()) {
        QFile file(found);
        if (!file.open(QIODevice::ReadOnly))
            throw EResNotFound("Form resource " + std::string(className) + " cannot be read");
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            throw Exception("Window description of " + std::string(className)
                + " is invalid: " + toBytes(error.errorString()));
        loadDescription(document.object(), published);
    } else if (RequireDerivedFormResource) {
        throw EResNotFound("Form resource " + std::string(className)
            + " not found. For resourceless forms CreateNew constructor must be "
              "used. See the global variable RequireDerivedFormResource.");
    }

    PixelsPerInch = DesignTimePPI;
    if (OnCreate) {
        try {
            OnCreate(this);
        } catch (...) {
            Application->HandleException(this);
        }
    }
    // Before the native window exists, the screen is the one at its top-left corner.
    const QScreen *screen = QGuiApplication::screenAt(QPoint(Left(), Top()));
    scaleToScreen(screen ? screen : QGuiApplication::primaryScreen());
    m_activationFilter = std::make_unique<ActivationFilter>(*this);
}

void TForm::loadDescription(const QJsonObject &description, TPublished &published)
{
    const auto invalid
        = [](const QString &what) { return Exception("Window description: " + toBytes(what)); };
    const auto handler = [&](const auto &handlers, const QJsonValue &name) {
        const auto it = handlers.find(toBytes(name.toString()));
        if (it == handlers.end())
            throw invalid(QStringLiteral("no handler ") + name.toString());
        return it->second;
    };
    const auto notifyEvent
        = [&](const QJsonValue &name) { return handler(published.m_notify, name); };

    if (description.contains(QStringLiteral("Caption")))
        SetCaption(toBytes(description.value(QStringLiteral("Caption")).toString()));
    const auto number = [](const QJsonObject &object, const char *key, int fallback) {
        return object.value(QLatin1String(key)).toInt(fallback);
    };
    m_values = { number(description, "Left", 0), number(description, "Top", 0),
        number(description, "ClientWidth", number(description, "Width", 0)),
        number(description, "ClientHeight", number(description, "Height", 0)) };
    m_pinned = { true, true, true, true };
    ++m_applying;
    const std::array<int, 2> position { nativePosition(m_values[LeftField]),
        nativePosition(m_values[TopField]) };
    const std::array<int, 2> size { std::max(m_values[WidthField], 1),
        std::max(m_values[HeightField], 1) };
    requestNative(positionGroup, position, {});
    requestNative(sizeGroup, size, {});
    m_window->move(position[0], position[1]);
    m_window->resize(size[0], size[1]);
    --m_applying;

    struct Focusable
    {
        int order;
        QWidget *widget;
    };
    std::vector<Focusable> tabOrder;
    for (const QJsonValue &value : description.value(QStringLiteral("Controls")).toArray()) {
        const QJsonObject object = value.toObject();
        const std::string name = toBytes(object.value(QStringLiteral("Name")).toString());
        const QString kind = object.value(QStringLiteral("Class")).toString();
        std::unique_ptr<TControl> control;
        const std::string text = toBytes(object.value(QStringLiteral("Text")).toString());
        const std::string caption = toBytes(object.value(QStringLiteral("Caption")).toString());
        if (kind == QLatin1String("TEdit")) {
            auto edit = std::make_unique<TEdit>(name, m_window.get());
            edit->SetText(text); // nothing is bound yet, so no event runs
            if (object.contains(QStringLiteral("OnChange")))
                edit->OnChange = notifyEvent(object.value(QStringLiteral("OnChange")));
            control = std::move(edit);
        } else if (kind == QLatin1String("TLabel")) {
            auto label = std::make_unique<TLabel>(name, m_window.get());
            label->SetCaption(caption);
            control = std::move(label);
        } else if (kind == QLatin1String("TButton")) {
            auto button = std::make_unique<TButton>(name, m_window.get());
            button->SetCaption(caption);
            if (object.contains(QStringLiteral("OnClick")))
                button->OnClick = notifyEvent(object.value(QStringLiteral("OnClick")));
            control = std::move(button);
        } else {
            throw invalid(QStringLiteral("unknown control class ") + kind);
        }
        control->SetBounds(number(object, "Left", 0), number(object, "Top", 0),
            number(object, "Width", 0), number(object, "Height", 0));
        if (object.contains(QStringLiteral("AccessibleName")))
            control->SetAccessibleName(
                toBytes(object.value(QStringLiteral("AccessibleName")).toString()));
        if (object.contains(QStringLiteral("TabOrder")))
            tabOrder.push_back({ number(object, "TabOrder", 0), control->widget() });
        else
            control->widget()->setFocusPolicy(Qt::NoFocus);

        const auto field = published.m_fields.find(name);
        if (field == published.m_fields.end() || !field->second(control.get()))
            throw invalid(QStringLiteral("no field ") + QString::fromStdString(name));
        m_controls.push_back(std::move(control));
    }
    std::stable_sort(tabOrder.begin(), tabOrder.end(),
        [](const Focusable &a, const Focusable &b) { return a.order < b.order; });
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1].widget, tabOrder[i].widget);
    if (!tabOrder.empty())
        m_firstInTabOrder = tabOrder.front().widget;

    if (description.contains(QStringLiteral("OnActivate")))
        OnActivate = notifyEvent(description.value(QStringLiteral("OnActivate")));
    if (description.contains(QStringLiteral("OnCreate")))
        OnCreate = notifyEvent(description.value(QStringLiteral("OnCreate")));
    if (description.contains(QStringLiteral("OnClose")))
        OnClose = handler(published.m_close, description.value(QStringLiteral("OnClose")));
}

void TForm::scaleToScreen(const QScreen *screen)
{
    if (Application->Scaled && Scaled && screen)
        scaleToDensity(qRound(screen->logicalDotsPerInchX()));
}

void TForm::scaleToDensity(int targetPpi)
{
    if (targetPpi <= 0 || targetPpi == PixelsPerInch)
        return;
    const auto scale
        = [&](int value) { return shell::scaleToDensity(value, targetPpi, PixelsPerInch); };
    for (const auto &control : m_controls) {
        control->SetBounds(scale(control->Left()), scale(control->Top()),
            control->autoSizesWidth() ? control->Width() : scale(control->Width()),
            control->autoSizesHeight() ? control->Height() : scale(control->Height()));
    }
    assign(WidthField, scale(Width()));
    assign(HeightField, scale(Height()));
    PixelsPerInch = targetPpi;
}

void TForm::CreateHandle()
{
    m_window->winId();
    m_configureWatch = shell::watchConfigureNotify(
        *m_window, [this](QSize clientSize) { nativeAnswer(clientSize); });
    UpdateIconText();
}

void TForm::nativeAnswer(QSize clientSize)
{
    // The window system has carried out a request; where the window now is what the program
    // asked for, nothing is awaited any more.
    NativeRequest &size = m_requests[sizeGroup];
    if (size.value == std::array<int, 2> { clientSize.width(), clientSize.height() })
        size.awaitingAnswer = false;
    NativeRequest &position = m_requests[positionGroup];
    if (position.awaitingAnswer) {
        const std::array<int, 4> native = nativeGeometry();
        if (position.value == std::array<int, 2> { native[LeftField], native[TopField] })
            position.awaitingAnswer = false;
    }
}

void TForm::UpdateIconText()
{
    // What task bars and docks show for the program's entry.
    const QString title = QString::fromStdString(Application->Title());
    m_window->setWindowIconText(title);
    if (m_window->windowHandle())
        shell::setIconName(*m_window, title);
}

void TForm::Show()
{
    scaleToScreen(m_window->screen());
    if (!m_window->focusWidget() && m_firstInTabOrder)
        m_firstInTabOrder->setFocus(Qt::ActiveWindowFocusReason);
    m_window->show();
    m_window->raise();
    // Without a window manager nobody else gives the new window the focus.
    m_window->activateWindow();
}

void TForm::Close()
{
    if (!CloseQuery())
        return;
    TCloseAction action = this == Application->MainForm() ? caFree : caHide;
    if (OnClose)
        OnClose(this, action); // a failure abandons the close here
    switch (action) {
    case caFree:
        if (this == Application->MainForm())
            Application->Terminate();
        else
            m_window->hide();
        break;
    case caHide:
        m_window->hide();
        break;
    case caMinimize:
        m_window->showMinimized();
        break;
    case caNone:
        break;
    }
}

void TForm::focusEntered()
{
    if (Application->ActiveFormRecord() == this)
        return;
    Application->SetActiveFormRecord(this);
    m_activationFilter.reset();
    Application->Deliver([this] {
        if (OnActivate)
            OnActivate(this);
    });
}

void TForm::userInputBeforeActivation()
{
    if (Application->ActiveFormRecord() != this)
        focusEntered();
}

void TForm::closeRequested()
{
    userInputBeforeActivation();
    Application->Deliver([this] { Close(); });
}

int TForm::recorded(Field field) const
{
    if (m_pinned[field])
        return m_values[field];
    if (m_minimised)
        return m_snapshot[field];
    return nativeGeometry()[field];
}

void TForm::assign(Field field, int value)
{
    if (field == WidthField || field == HeightField)
        value = std::max(value, 0);
    m_values[field] = value;
    m_pinned[field] = true;

    const auto current
        = [&](Field other, int native) { return m_pinned[other] ? m_values[other] : native; };
    const QSize desktop = m_window->screen() ? m_window->screen()->virtualSize() : QSize(1, 1);
    ++m_applying;
    if (field == LeftField || field == TopField) {
        const QPoint at = m_window->pos();
        const std::array<int, 2> wanted { nativePosition(current(LeftField, at.x())),
            nativePosition(current(TopField, at.y())) };
        requestNative(positionGroup, wanted, { at.x(), at.y() });
        m_window->move(wanted[0], wanted[1]);
    } else {
        const std::array<int, 2> wanted { nativeSize(current(WidthField, m_window->width()),
                                              desktop.width()),
            nativeSize(current(HeightField, m_window->height()), desktop.height()) };
        requestNative(sizeGroup, wanted, { m_window->width(), m_window->height() });
        m_window->resize(wanted[0], wanted[1]);
    }
    --m_applying;
}

void TForm::requestNative(int group, std::array<int, 2> value, std::array<int, 2> current)
{
    NativeRequest &request = m_requests[static_cast<std::size_t>(group)];
    request.value = value;
    // A request for what the window already has gets no answer.
    if (value != current || !m_window->isVisible()) {
        request.awaitingAnswer = true;
        request.since.start();
    }
}

std::array<int, 4> TForm::nativeGeometry() const
{
    QPoint outer = m_window->frameGeometry().topLeft();
    if (m_window->isVisible() || m_window->testAttribute(Qt::WA_WState_Created))
        outer = shell::outerTopLeft(*m_window).value_or(outer);
    return { outer.x(), outer.y(), m_window->width(), m_window->height() };
}

void TForm::nativeGeometryChanged(bool moved, bool resized)
{
    if (m_applying > 0 || m_minimised || !m_window->isVisible())
        return;
    const std::array<int, 4> native = nativeGeometry();
    const auto followUser = [&](int group, std::array<int, 2> reported, Field first, Field second) {
        NativeRequest &request = m_requests[static_cast<std::size_t>(group)];
        if (reported == request.value) {
            request.awaitingAnswer = false; // the answer: the window is where the program put it
            return;
        }
        // Until the answer has come, a different report is the window system on its way there or
        // adjusting the request to its own limits; the record keeps what the program assigned.
        if (request.awaitingAnswer && request.since.elapsed() < answerTimeoutMs)
            return;
        request.awaitingAnswer = false;
        request.value = reported;
        m_pinned[first] = m_pinned[second] = false;
    };
    if (moved)
        followUser(positionGroup, { native[LeftField], native[TopField] }, LeftField, TopField);
    if (resized)
        followUser(sizeGroup, { native[WidthField], native[HeightField] }, WidthField, HeightField);
}

void TForm::windowStateChanged()
{
    const bool minimised = m_window->windowState() & Qt::WindowMinimized;
    if (minimised && !m_minimised)
        m_snapshot = { Left(), Top(), Width(), Height() };
    m_minimised = minimised;
}
