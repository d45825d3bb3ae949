#pragma once

#include <QElapsedTimer>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
class QLineEdit;
class QLabel;
class QPushButton;
class QJsonObject;
class QScreen;

class TObject
{
public:
    virtual ~TObject() = default;
};

enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TNotifyEvent = std::function<void(TObject *sender)>;
using TCloseEvent = std::function<void(TObject *sender, TCloseAction &action)>;

class TForm;

// A control on a form. Positions are client pixels of the form.
class TControl : public TObject
{
public:
    ~TControl() override;

    const std::string &Name() const { return m_name; }
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetBounds(int left, int top, int width, int height);
    void SetAccessibleName(const std::string &name);
    QWidget *widget() const { return m_widget; }

protected:
    TControl(std::string name, QWidget *widget);

    // A control that sizes itself to its content ignores the stored size in that dimension.
    virtual bool autoSizesWidth() const { return false; }
    virtual bool autoSizesHeight() const { return false; }
    virtual void adjustAutoSize();

private:
    friend class TForm;
    std::string m_name;
    QWidget *m_widget;
};

// A single-line edit field. Its text is read and assigned as UTF-8 bytes.
class TEdit : public TControl
{
public:
    TEdit(std::string name, QWidget *parent);

    std::string Text() const;
    // Raises OnChange when the bytes differ from the text held. The field cannot hold a NUL or
    // bytes that are no UTF-8; then OnChange runs a second time and its failure leaves here.
    void SetText(std::string_view text);

    TNotifyEvent OnChange;

protected:
    bool autoSizesHeight() const override { return true; }
    void adjustAutoSize() override;

private:
    void changed();
    QLineEdit *m_edit;
};

// A static text that sizes itself to its caption and grows to the right.
class TLabel : public TControl
{
public:
    TLabel(std::string name, QWidget *parent);

    std::string Caption() const;
    void SetCaption(std::string_view caption);

protected:
    bool autoSizesWidth() const override { return true; }
    bool autoSizesHeight() const override { return true; }
    void adjustAutoSize() override;

private:
    QLabel *m_label;
};

class TButton : public TControl
{
public:
    TButton(std::string name, QWidget *parent);

    std::string Caption() const;
    void SetCaption(std::string_view caption);
    void Click();

    TNotifyEvent OnClick;

private:
    QPushButton *m_button;
};

// The names a window description may refer to: the form class's controls and handlers.
class TPublished
{
public:
    template <typename Control> void Field(const std::string &name, Control *&field)
    {
        m_fields[name] = [&field](TControl *control) {
            field = dynamic_cast<Control *>(control);
            return field != nullptr;
        };
    }
    template <typename Form>
    void Method(const std::string &name, Form *form, void (Form::*method)(TObject *))
    {
        m_notify[name] = [form, method](TObject *sender) { (form->*method)(sender); };
    }
    template <typename Form>
    void Method(
        const std::string &name, Form *form, void (Form::*method)(TObject *, TCloseAction &))
    {
        m_close[name] = [form, method](TObject *sender, TCloseAction &action) {
            (form->*method)(sender, action);
        };
    }

private:
    friend class TForm;
    std::map<std::string, std::function<bool(TControl *)>> m_fields;
    std::map<std::string, TNotifyEvent> m_notify;
    std::map<std::string, TCloseEvent> m_close;
};

// A top-level window built from a window description.
//
// Left and Top are the outer top-left corner, frame included; Width and Height the client size;
// all in device pixels. What the program assigns is kept as the recorded value even where the
// window system shows something else, until the user moves or resizes the window.
class TForm : public TObject
{
public:
    TForm();
    ~TForm() override;
    TForm(const TForm &) = delete;
    TForm &operator=(const TForm &) = delete;

    // The second half of construction: the window description, the creation handler, scaling.
    void Construct(std::string_view className);

    std::string Caption() const;
    void SetCaption(std::string_view caption);

    int Left() const { return recorded(LeftField); }
    int Top() const { return recorded(TopField); }
    int Width() const { return recorded(WidthField); }
    int Height() const { return recorded(HeightField); }
    void SetLeft(int value) { assign(LeftField, value); }
    void SetTop(int value) { assign(TopField, value); }
    void SetWidth(int value) { assign(WidthField, value); }
    void SetHeight(int value) { assign(HeightField, value); }

    bool Scaled = true;
    int DesignTimePPI = 96;
    int PixelsPerInch = 96;

    void Show();
    void Close();
    bool CloseQuery() { return true; }

    TNotifyEvent OnCreate;
    TNotifyEvent OnActivate;
    TCloseEvent OnClose;

    QWidget *widget() const;
    const std::vector<std::unique_ptr<TControl>> &Controls() const { return m_controls; }
    void CreateHandle();
    void UpdateIconText();

    // Called by the window widget.
    void focusEntered();
    void closeRequested();
    void nativeGeometryChanged(bool moved, bool resized);
    void windowStateChanged();
    void userInputBeforeActivation();

protected:
    virtual void Publish(TPublished &published) = 0;

private:
    enum Field { LeftField, TopField, WidthField, HeightField };

    void loadDescription(const QJsonObject &description, TPublished &published);
    void scaleToScreen(const QScreen *screen);
    void scaleToDensity(int targetPpi);
    int recorded(Field field) const;
    void assign(Field field, int value);
    void applyToNative();
    std::array<int, 4> nativeGeometry() const;

    class Window;
    std::unique_ptr<Window> m_window;
    std::vector<std::unique_ptr<TControl>> m_controls;
    // Values the program assigned and that stand until the user moves or resizes the window.
    std::array<int, 4> m_values {};
    std::array<bool, 4> m_pinned { true, true, true, true };
    // What the record held the last time the window was not minimised.
    std::array<int, 4> m_snapshot {};
    bool m_minimised = false;
    int m_applying = 0;
    // The program's last request to the native window, per group (position, size): a report that
    // differs from it is the user's change, unless the request is still awaiting its answer.
    struct NativeRequest
    {
        std::array<int, 2> value {};
        bool awaitingAnswer = false;
        QElapsedTimer since;
    };
    std::array<NativeRequest, 2> m_requests;
    void requestNative(int group, std::array<int, 2> value, std::array<int, 2> current);
    void nativeAnswer(QSize clientSize);
    std::shared_ptr<void> m_configureWatch;
    QPointer<QWidget> m_firstInTabOrder;
    class ActivationFilter;
    std::unique_ptr<ActivationFilter> m_activationFilter;
};
