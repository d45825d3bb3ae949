// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/forms.h"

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
        new shell::Announcer(*this); // the window's child, found by Announcer::of
        QAccessible::installFactory(&Window::accessible); // the toolkit keeps each factory once
        connect(qApp, &QCoreApplication::applicationNameChanged, this, &Window::updateIconText);
    }

    RecordedGeometry geometry;
    QPointer<QWidget> firstInTabOrder;

    void setVisible(bool visible) override
    {
        if (visible) {
            m_form.scaleToDensity(screen());
            if (!focusWidget() && firstInTabOrder)
                firstInTabOrder->setFocus(Qt::ActiveWindowFocusReason);
        }
        QWidget::setVisible(visible);
        if (visible) {
            raise();
            // Without a window manager nobody else gives the new window the focus.
            activateWindow();
        }
    }

protected:
    bool event(QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::WindowActivate)
            m_form.activate();
        if (type == QEvent::WinIdChange && windowHandle())
            updateIconText(); // the native window exists: name its icon
        const bool handled = QWidget::event(event);
        if (type == QEvent::Move || type == QEvent::Resize)
            geometry.nativeGeometryChanged(type == QEvent::Move, type == QEvent::Resize);
        if (type == QEvent::WindowStateChange)
            geometry.windowStateChanged();
        return handled;
    }
    void closeEvent(QCloseEvent *event) override
    {
        // The toolkit never closes the window by itself; only the close path decides.
        event->ignore();
        shell::runHandlerReporting([this] { m_form.Close(); });
    }

private:
    // What task bars and docks show for the program's entry.
    void updateIconText()
    {
        const QString title = QString::fromStdString(Application->Title());
        setWindowIconText(title);
        if (windowHandle())
            shell::setIconName(*this, title);
    }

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

TForm::~TForm() = default;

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

int TForm::recorded(Field field) const
{
    static_assert(static_cast<int>(Field::Height) == RecordedGeometry::HeightField);
    return m_window->geometry.recorded(static_cast<RecordedGeometry::Field>(field));
}

void TForm::assign(Field field, int value)
{
    m_window->geometry.assign(static_cast<RecordedGeometry::Field>(field), value);
}

void TForm::Construct(std::string_view className)
{
    TPublished published;
    Publish(published);

    if (auto description = shell::LoadFormDescription(className, published, *m_window)) {
        if (description->caption)
            SetCaption(*description->caption);
        SetLeft(description->bounds[0]);
        SetTop(description->bounds[1]);
        SetWidth(description->bounds[2]);
        SetHeight(description->bounds[3]);
        m_controls = std::move(description->controls);
        for (const auto &control : m_controls)
            control->SetFirstActivation(&m_firstActivation);
        m_window->firstInTabOrder = description->firstInTabOrder;
        OnActivate = std::move(description->onActivate);
        OnCreate = std::move(description->onCreate);
        OnClose = std::move(description->onClose);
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
    scaleToDensity(screen ? screen : QGuiApplication::primaryScreen());
    m_firstActivation.run = [this] { activate(); };
}

void TForm::scaleToDensity(const QScreen *screen)
{
    if (!Application->Scaled || !Scaled || !screen)
        return;
    const int targetPpi = qRound(screen->logicalDotsPerInchX());
    if (targetPpi <= 0 || targetPpi == PixelsPerInch)
        return;
    const auto scale
        = [&](int value) { return shell::scaleToDensity(value, targetPpi, PixelsPerInch); };
    for (const auto &control : m_controls) {
        const QRect bounds = control->widget()->geometry();
        control->SetBounds(scale(bounds.x()), scale(bounds.y()),
            control->autoSizesWidth() ? bounds.width() : scale(bounds.width()),
            control->autoSizesHeight() ? bounds.height() : scale(bounds.height()));
    }
    SetWidth(scale(Width()));
    SetHeight(scale(Height()));
    PixelsPerInch = targetPpi;
}

void TForm::Show()
{
    m_window->show();
}

void TForm::Close()
{
    shell::runHandler(&m_firstActivation, [this] {
        if (!CloseQuery())
            return;
        TCloseAction action = this == Application->MainForm() ? caFree : caHide;
        if (OnClose)
            OnClose(this, action); // a failure abandons the close here
        if (action == caFree && this == Application->MainForm())
            Application->Terminate(); // the loop ends; the process frees the window
        else if (action == caFree || action == caHide)
            m_window->hide();
        else if (action == caMinimize)
            m_window->showMinimized();
    });
}

void TForm::activate()
{
    if (Application->ActiveFormRecord() == this)
        return;
    Application->SetActiveFormRecord(this);
    shell::FirstActivation &first = m_firstActivation;
    first.loading = !first.done;
    first.done = true;
    shell::runHandlerReporting([this] {
        if (OnActivate)
            OnActivate(this);
    });
    if (first.loading)
        shell::Announcer::of(m_window.get())->presentFocus();
    first.loading = false;
}
