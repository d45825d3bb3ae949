#pragma once

#include "shell/object.h"

#include <string>
#include <string_view>

class QWidget;
class QLineEdit;
class QLabel;
class QPushButton;

class TForm;

// A control on a form. Positions are client pixels of the form.
class TControl : public TObject
{
public:
    ~TControl() override;
    TControl(const TControl &) = delete;
    TControl &operator=(const TControl &) = delete;

    const std::string &Name() const { return m_name; }
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetBounds(int left, int top, int width, int height);
    void SetAccessibleName(const std::string &name);
    // The control's widget, for the form that holds it and for tests.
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
    bool m_assigning = false; // text set by code passes the line-break cut unchanged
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
