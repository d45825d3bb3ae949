// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "shell/object.h"

#include <memory>
#include <string>
#include <string_view>

class QWidget;
class QLineEdit;
class QLabel;
class QPushButton;

class TForm;

namespace shell {
struct FirstActivation;
}

// A control on a form. Positions are client pixels of the form.
class TControl : public TObject
{
public:
    ~TControl() override;
    TControl(const TControl &) = delete;
    TControl &operator=(const TControl &) = delete;

    const std::string &Name() const { return m_name; }
    void SetBounds(int left, int top, int width, int height);
    // What the control is, for assistive technology; a label adds its caption (see TLabel).
    void SetAccessibleName(const std::string &name);
    // A screen reader says the text by itself, once, if the control's window has the focus.
    void Announce(const std::string &text);
    // The control's widget, for the form that holds it and for tests.
    QWidget *widget() const { return m_widget.get(); }
    // The first activation of the form whose handlers this control runs; none while the form is
    // being built.
    void SetFirstActivation(shell::FirstActivation *first) { m_firstActivation = first; }

protected:
    shell::FirstActivation *firstActivation() const { return m_firstActivation; }

    TControl(std::string name, QWidget *widget);

    // The accessible name as assistive technology reads it; updateAccessibleName() applies it.
    virtual std::string accessibleName() const { return m_meaning; }
    const std::string &accessibleMeaning() const { return m_meaning; }
    void updateAccessibleName();

    // A control that sizes itself to its content ignores the stored size in that dimension and
    // takes its size hint there; its top-left corner stays.
    virtual bool autoSizesWidth() const { return false; }
    virtual bool autoSizesHeight() const { return false; }
    void adjustAutoSize();

private:
    friend class TForm;

    std::string m_name;
    std::unique_ptr<QWidget> m_widget;
    std::string m_meaning;
    shell::FirstActivation *m_firstActivation = nullptr;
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

private:
    void raiseOnChange();
    QLineEdit *m_edit;
    bool m_assigning = false; // text set by code passes the line-break cut unchanged
};

// A static text that sizes itself to its caption and grows to the right. Its accessible name is
// the caption, or, with an accessible name given, that name followed by the caption ("Sum
// 1997"): a screen reader's review of the window reads names, and the name alone would leave out
// the number.
class TLabel : public TControl
{
public:
    TLabel(std::string name, QWidget *parent);

    std::string Caption() const;
    // Setting the caption, even to the same text, makes it current again.
    void SetCaption(std::string_view caption);
    // Until the next SetCaption, the caption is outdated: assistive technology is told so where
    // the label describes a control.
    void MarkOutdated();

protected:
    bool autoSizesWidth() const override { return true; }
    bool autoSizesHeight() const override { return true; }
    std::string accessibleName() const override;

private:
    QLabel *m_label;
};

// A push button. While it has the focus, Enter and the keypad's Enter press it as Space does.
class TButton : public TControl
{
public:
    TButton(std::string name, QWidget *parent);

    std::string Caption() const;
    void SetCaption(std::string_view caption);

    TNotifyEvent OnClick;

private:
    QPushButton *m_button;
};
