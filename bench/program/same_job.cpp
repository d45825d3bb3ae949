// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

// The anchor for bench_program: the program's visible job done the plain Qt Widgets way, with
// nothing of the project's code. The same caption and six controls at the window description's
// places and sizes, scaled to the display's density by Qt's own high-DPI scaling, shown at the
// designed geometry, the program's icon in six sizes; on the first activation the state file is
// read with QSettings and its geometry applied in four separate steps; the sum and product follow
// every keystroke. A close saves nothing here: bench_program adds the six-write floor instead.
//
// The icon is the cheapest plain Qt way to show one, which is the program's way too: the build's
// raw premultiplied pixels, stored uncompressed among the resources, each size put into the icon
// as a pixmap. Nothing is decoded and no image-format plugin is loaded. The icon is set on the
// application before the window exists, the plain order; the program's own trick of giving it
// to the main window once that is created is no part of the plain way.
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QResource>
#include <QSettings>
#include <QWidget>

namespace {

class Window : public QWidget
{
public:
    Window()
    {
        setWindowTitle(QStringLiteral("QEM274- ini file demonstrator. Version 25 Jun 22"));
        m_first = new QLineEdit(QStringLiteral("0"), this);
        m_first->setGeometry(32, 40, 90, m_first->sizeHint().height());
        m_second = new QLineEdit(QStringLiteral("0"), this);
        m_second->setGeometry(152, 40, 97, m_second->sizeHint().height());
        m_sum = new QLabel(QStringLiteral("0"), this);
        m_sum->move(32, 83);
        m_product = new QLabel(QStringLiteral("0"), this);
        m_product->move(160, 83);
        auto *save = new QPushButton(QStringLiteral("buSaveState"), this);
        save->setGeometry(40, 8, 75, 25);
        auto *quit = new QPushButton(QStringLiteral("buQuit"), this);
        quit->setGeometry(168, 8, 75, 25);
        setTabOrder(m_first, m_second);
        setTabOrder(m_second, save);
        setTabOrder(save, quit);
        connect(m_first, &QLineEdit::textChanged, this, &Window::recompute);
        connect(m_second, &QLineEdit::textChanged, this, &Window::recompute);
        connect(quit, &QPushButton::clicked, this, &QWidget::close);
        move(1422, 629);
        resize(291, 154);
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate && !m_loaded) {
            m_loaded = true;
            load();
        }
        return QWidget::event(event);
    }

private:
    void load()
    {
        const QSettings state(QStringLiteral("IniFileDemoIni.txt"), QSettings::IniFormat);
        m_first->setText(state.value(QStringLiteral("Terms/FirstTerm"), 999).toString());
        m_second->setText(state.value(QStringLiteral("Terms/SecondTerm"), 998).toString());
        move(state.value(QStringLiteral("AppWindow/left"), 30).toInt(), y());
        move(x(), state.value(QStringLiteral("AppWindow/top"), 10).toInt());
        resize(state.value(QStringLiteral("AppWindow/width"), 350).toInt(), height());
        resize(width(), state.value(QStringLiteral("AppWindow/height"), 120).toInt());
        recompute();
    }

    void recompute()
    {
        bool firstOk = false, secondOk = false;
        const int first = m_first->text().toInt(&firstOk);
        const int second = m_second->text().toInt(&secondOk);
        if (!firstOk || !secondOk)
            return;
        const auto a = static_cast<unsigned>(first), b = static_cast<unsigned>(second);
        m_sum->setText(QString::number(static_cast<int>(a + b)));
        m_sum->adjustSize();
        m_product->setText(QString::number(static_cast<int>(a * b)));
        m_product->adjustSize();
    }

    QLineEdit *m_first;
    QLineEdit *m_second;
    QLabel *m_sum;
    QLabel *m_product;
    bool m_loaded = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QIcon icon;
    for (const int size : { 16, 32, 48, 64, 128, 256 }) {
        const QResource pixels(QStringLiteral(":/icons/%1.argb32").arg(size));
        icon.addPixmap(QPixmap::fromImage(
            QImage(pixels.data(), size, size, QImage::Format_ARGB32_Premultiplied)));
    }
    QApplication::setWindowIcon(icon);
    Window window;
    window.show();
    // Without a window manager nobody else gives the new window the focus.
    window.activateWindow();
    return app.exec();
}
