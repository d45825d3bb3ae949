// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/forms.h"

#include "shell/accessible_factory.h"
#include "shell/announcement.h"
#include "shell/recorded_geometry.h"
#include "shell/scaling.h"
#include "shell/text_bytes.h"
#include "shell/x11_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

using shell::fromBytes;
using shell::RecordedGeometry;
using shell::toBytes;

class TForm::Window : public QWidget
{
public:
    explicit Window(TForm &form)
        : geometry(*this)
        , m_form(form)
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
        new shell::Announcer(*this); // the window's child, found by Announcer::of
        shell::installAccessibleFactory<&Window::accessible>();
    }

    RecordedGeometry geometry;
    QPointer<QWidget> firstInTabOrder;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate)
            m_form.activate();
        return QWidget::event(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        // The toolkit never closes the window by itself; only the close path decides.
        event->ignore();
        shell::runHandlerReporting([this] { m_form.Close(); });
    }
    void moveEvent(QMoveEvent *event) override
    {
        QWidget::moveEvent(event);
        geometry.nativeGeometryChanged(true, false);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        geometry.nativeGeometryChanged(false, true);
    }
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange)
            geometry.windowStateChanged();
        QWidget::changeEvent(event);
    }

private:
    // To assistive technology a form is a top-level window, a frame named with its caption;
    // the toolkit would present a plain widget as a filler.
    static QAccessibleInterface *accessible(const QString &, QObject *object)
    {
        auto *window = dynamic_cast<Window *>(object);
        return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
    }

    TForm &m_form;
};

TForm::TForm()
    : m_window(std::make_unique<Window>(*this))
{ }

TForm::~TForm()
{
    m_window->geometry.stopWatching();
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

int TForm::Left() const
{
    return m_window->geometry.recorded(RecordedGeometry::LeftField);
}
int TForm::Top() const
{
    return m_window->geometry.recorded(RecordedGeometry::TopField);
}
int TForm::Width() const
{
    return m_window->geometry.recorded(RecordedGeometry::WidthField);
}
int TForm::Height() const
{
    return m_window->geometry.recorded(RecordedGeometry::HeightField);
}
void TForm::SetLeft(int value)
{
    m_window->geometry.assign(RecordedGeometry::LeftField, value);
}
void TForm::SetTop(int value)
{
    m_window->geometry.assign(RecordedGeometry::TopField, value);
}
void TForm::SetWidth(int value)
{
    m_window->geometry.assign(RecordedGeometry::WidthField, value);
}
void TForm::SetHeight(int value)
{
    m_window->geometry.assign(RecordedGeometry::HeightField, value);
}

namespace {

// The density a form is scaled to on that screen; 0 for none.
int targetDensity(const TForm &form, const QScreen *screen)
{
    if (!shell::host().ScalesForms() || !form.Scaled || !screen)
        return 0;
    return qRound(screen->logicalDotsPerInchX());
}

} // namespace

void TForm::Construct(std::string_view className)
{
    TPublished published;
    Publish(published);

    if (auto description = shell::LoadFormDescription(className, published, *m_window)) {
        if (description->caption)
            SetCaption(*description->caption);
        m_window->geometry.assignDesigned(description->bounds);
        m_controls = std::move(description->controls);
        for (const auto &control : m_controls)
            control->SetOwner(this);
        m_window->firstInTabOrder = description->firstInTabOrder;
        if (description->onActivate)
            OnActivate = std::move(description->onActivate);
        if (description->onCreate)
            OnCreate = std::move(description->onCreate);
        if (description->onClose)
            OnClose = std::move(description->onClose);
    }

    PixelsPerInch = DesignTimePPI;
    if (OnCreate) {
        try {
            OnCreate(this);
        } catch (...) {
            shell::host().HandleException(this);
        }
    }
    // Before the native window exists, the screen is the one at its top-left corner.
    const QScreen *screen = QGuiApplication::screenAt(QPoint(Left(), Top()));
    scaleToDensity(targetDensity(*this, screen ? screen : QGuiApplication::primaryScreen()));
    m_constructed = true;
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
    SetWidth(scale(Width()));
    SetHeight(scale(Height()));
    PixelsPerInch = targetPpi;
}

void TForm::CreateHandle()
{
    m_window->winId();
    m_window->geometry.watchNative();
    UpdateIconText();
}

void TForm::UpdateIconText()
{
    // What task bars and docks show for the program's entry.
    const QString title = QString::fromStdString(shell::host().Title());
    m_window->setWindowIconText(title);
    if (m_window->windowHandle())
        shell::setIconName(*m_window, title);
}

void TForm::Show()
{
    scaleToDensity(targetDensity(*this, m_window->screen()));
    if (!m_window->focusWidget() && m_window->firstInTabOrder)
        m_window->firstInTabOrder->setFocus(Qt::ActiveWindowFocusReason);
    m_window->show();
    m_window->raise();
    // Without a window manager nobody else gives the new window the focus.
    m_window->activateWindow();
}

void TForm::Close()
{
    shell::runHandler(this, [this] {
        if (!CloseQuery())
            return;
        shell::Host &application = shell::host();
        TCloseAction action = this == application.MainForm() ? caFree : caHide;
        if (OnClose)
            OnClose(this, action); // a failure abandons the close here
        switch (action) {
        case caFree:
            if (this == application.MainForm())
                application.Terminate();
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
    });
}

// A window manager, or a compositor without a seat, may never give the window the focus, so the
// delivery path runs the activation here (the rule is in shell/run_handler.h).
//
// A report of the load itself holds the load halfway, and its dialog blocks neither an
// assistive technology nor a timer: a handler reached then can neither wait for the load nor
// run on half of it (a save would put the built-in values over the stored ones), so the program
// ends at once with 0, as at a second failure inside a report.
void TForm::ensureActivated()
{
    if (!m_constructed)
        return;
    shell::Host &application = shell::host();
    if (!m_activated)
        activate();
    else if (m_loading && application.ReportOpen())
        application.Halt(0);
}

void TForm::activate()
{
    shell::Host &application = shell::host();
    if (application.ActiveFormRecord() == this)
        return;
    application.SetActiveFormRecord(this);
    m_loading = !m_activated;
    m_activated = true;
    shell::runHandlerReporting([this] {
        if (OnActivate)
            OnActivate(this);
    });
    if (m_loading)
        shell::Announcer::of(m_window.get())->presentFocus();
    m_loading = false;
}
