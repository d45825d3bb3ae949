// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/form_description.h"

#include "shell/announcement.h"
#include "shell/text_bytes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

// Builds a window's controls from a JSON description held in the Qt resources under :/forms.
// LoadFormDescription finds and parses the entry, then buildForm creates the controls on the given
// window, resolves handler and field names through the TPublished table and hands the result back
// as a FormDescription. Links between controls and the tab order are settled after the control
// loop, because an entry may refer to one listed later. A name that cannot be resolved ends the
// load with an exception.
bool RequireDerivedFormResource = false;

namespace shell {

namespace {

Exception descriptionError(const QString &what)
{
    return Exception("Window description: " + toBytes(what));
}

// The fallback also stands in for a value of the wrong kind: toInt accepts only whole numbers, so
// 12.5 or "12" gives the fallback, not 12.
int number(const QJsonObject &object, const char *key, int fallback)
{
    return object.value(QLatin1String(key)).toInt(fallback);
}

template <typename Event> Event namedHandler(const Event *found, const QJsonValue &name)
{
    if (!found)
        throw descriptionError(QStringLiteral("no handler ") + name.toString());
    return *found;
}

FormDescription buildForm(
    const QJsonObject &description, const TPublished &published, QWidget &window)
{
    const auto notifyEvent = [&](const QJsonValue &name) {
        return namedHandler(published.notifyHandler(toBytes(name.toString())), name);
    };

    FormDescription result;
    if (description.contains(QStringLiteral("Caption")))
        result.caption = toBytes(description.value(QStringLiteral("Caption")).toString());
    result.bounds = { number(description, "Left", 0), number(description, "Top", 0),
        number(description, "ClientWidth", number(description, "Width", 0)),
        number(description, "ClientHeight", number(description, "Height", 0)) };

    std::vector<std::pair<int, QWidget *>> tabOrder; // TabOrder, widget
    std::vector<std::pair<TControl *, QJsonObject>> describedBy;
    for (const QJsonValue &value : description.value(QStringLiteral("Controls")).toArray()) {
        const QJsonObject object = value.toObject();
        const std::string name = toBytes(object.value(QStringLiteral("Name")).toString());
        const QString kind = object.value(QStringLiteral("Class")).toString();
        std::unique_ptr<TControl> control;
        const std::string text = toBytes(object.value(QStringLiteral("Text")).toString());
        const std::string caption = toBytes(object.value(QStringLiteral("Caption")).toString());
        if (kind == QLatin1String("TEdit")) {
            auto edit = std::make_unique<TEdit>(name, &window);
            edit->SetText(text); // nothing is bound yet, so no event runs
            if (object.contains(QStringLiteral("OnChange")))
                edit->OnChange = notifyEvent(object.value(QStringLiteral("OnChange")));
            control = std::move(edit);
        } else if (kind == QLatin1String("TLabel")) {
            auto label = std::make_unique<TLabel>(name, &window);
            label->SetCaption(caption);
            control = std::move(label);
        } else if (kind == QLatin1String("TButton")) {
            auto button = std::make_unique<TButton>(name, &window);
            button->SetCaption(caption);
            if (object.contains(QStringLiteral("OnClick")))
                button->OnClick = notifyEvent(object.value(QStringLiteral("OnClick")));
            control = std::move(button);
        } else {
            throw descriptionError(QStringLiteral("unknown control class ") + kind);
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

        if (!published.bindField(name, control.get()))
            throw descriptionError(QStringLiteral("no field ") + QString::fromStdString(name));
        if (object.contains(QStringLiteral("DescribedBy")))
            describedBy.emplace_back(control.get(), object);
        result.controls.push_back(std::move(control));
    }
    for (const auto &[control, object] : describedBy) {
        std::vector<QWidget *> describers;
        for (const QJsonValue &describer : object.value(QStringLiteral("DescribedBy")).toArray()) {
            const auto found = std::ranges::find(
                result.controls, toBytes(describer.toString()), &TControl::Name);
            if (found == result.controls.end())
                throw descriptionError(QStringLiteral("no control ") + describer.toString());
            describers.push_back((*found)->widget());
        }
        Announcer::of(&window)->describe(*control->widget(), describers,
            object.value(QStringLiteral("DescriptionOutdated")).toString(),
            object.value(QStringLiteral("DescriptionCurrentAgain")).toString());
    }
    std::ranges::stable_sort(tabOrder, {}, &std::pair<int, QWidget *>::first);
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
    if (!tabOrder.empty())
        result.firstInTabOrder = tabOrder.front().second;

    if (description.contains(QStringLiteral("OnActivate")))
        result.onActivate = notifyEvent(description.value(QStringLiteral("OnActivate")));
    if (description.contains(QStringLiteral("OnCreate")))
        result.onCreate = notifyEvent(description.value(QStringLiteral("OnCreate")));
    if (const QJsonValue close = description.value(QStringLiteral("OnClose")); !close.isUndefined())
        result.onClose = namedHandler(published.closeHandler(toBytes(close.toString())), close);
    return result;
}

} // namespace

std::optional<FormDescription> LoadFormDescription(
    std::string_view className, const TPublished &published, QWidget &window)
{
    const QString wanted = fromBytes(className);
    const QDir forms(QStringLiteral(":/forms"));
    QString found;
    // Not a name filter: QDir compiles one into a pattern, which costs the start 0.4 MiB of peak
    // memory (paired, bench_program).
    for (const QString &entry : forms.entryList(QDir::Files)) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0) {
            found = forms.filePath(entry);
            break;
        }
    }
    if (found.isEmpty()) {
        // Without the switch a missing description is no error: the caller gets nullopt and the
        // form is constructed without described controls.
        if (RequireDerivedFormResource)
            throw EResNotFound("Form resource " + std::string(className)
                + " not found. For resourceless forms CreateNew constructor must be "
                  "used. See the global variable RequireDerivedFormResource.");
        return std::nullopt;
    }
    QFile file(found);
    if (!file.open(QIODevice::ReadOnly))
        throw EResNotFound("Form resource " + std::string(className) + " cannot be read");
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON is not enough: an array at the top level parses without error but is refused
    // here.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw Exception("Window description of " + std::string(className)
            + " is invalid: " + toBytes(error.errorString()));
    return buildForm(document.object(), published, window);
}

} // namespace shell
