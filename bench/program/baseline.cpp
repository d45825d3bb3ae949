// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

// The baseline for bench_program: the same six controls in plain Qt Widgets, at the place and
// size the program's default state gives its window, with nothing read or written.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("QEM274 baseline"));
    auto *first = new QLineEdit(QStringLiteral("999"), &window);
    first->setGeometry(32, 40, 90, 23);
    auto *second = new QLineEdit(QStringLiteral("998"), &window);
    second->setGeometry(152, 40, 97, 23);
    auto *sum = new QLabel(QStringLiteral("1997"), &window);
    sum->move(32, 83);
    auto *product = new QLabel(QStringLiteral("997002"), &window);
    product->move(160, 83);
    auto *save = new QPushButton(QStringLiteral("buSaveState"), &window);
    save->setGeometry(40, 8, 75, 25);
    auto *quit = new QPushButton(QStringLiteral("buQuit"), &window);
    quit->setGeometry(168, 8, 75, 25);
    QObject::connect(quit, &QPushButton::clicked, &window, &QWidget::close);
    window.move(30, 10);
    window.resize(350, 120);
    window.show();
    window.activateWindow();
    return app.exec();
}
