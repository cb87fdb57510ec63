#pragma once
// The check of an exchange file before a reader changes anything: attribute counts, numbers
// over the whole text, whole numbers, names. A failure throws RuntimeError naming the file
// and the place.
//
//   const telvaro::mdlExportImport::FileCheck check(shownPath(name, "die"));
//   check.attributes(element, 4);
//   const double width = check.number(element, 1);

#include "exchange/xml_doc.h"

#include "shell/forms.h"

#include <QString>

#include <utility>

namespace telvaro::mdlExportImport {

class FileCheck {
public:
    explicit FileCheck(QString shown) : m_shown(std::move(shown)) {}

    [[noreturn]] void fail(int32_t number, const QString& what) const
    {
        throw RuntimeError(number, QStringLiteral("%1: %2").arg(m_shown, what), QStringLiteral("mdlExportImport"));
    }
    static QString where(pugi::xml_node element, int position)
    {
        const pugi::xml_attribute a = attributeAt(element, position);
        QString of = QString::fromUtf8(element.name());
        // A parameter is named: the operator finds it by its name.
        if (of == QLatin1String("parameter") && position != 0)
            of += QStringLiteral(" \"%1\"").arg(QString::fromUtf8(attributeAt(element, 0).value()));
        return QStringLiteral("attribute %1 (%2) of %3")
            .arg(position)
            .arg(QString::fromUtf8(a ? a.name() : "missing"), of);
    }
    void attributes(pugi::xml_node element, int least) const
    {
        if (attributeCount(element) < least)
            fail(5, QStringLiteral("%1 has %2 attributes, %3 needed")
                        .arg(QString::fromUtf8(element.name()))
                        .arg(attributeCount(element))
                        .arg(least));
    }
    double number(pugi::xml_node element, int position) const
    {
        const pugi::xml_attribute a = attributeAt(element, position);
        if (!a) fail(5, where(element, position) + QStringLiteral(" is missing"));
        const auto value = XmlDoc::readNumber(a.value());
        if (!value)
            fail(13, QStringLiteral("Type mismatch: \"%1\" at %2 is no number")
                         .arg(QString::fromUtf8(a.value()), where(element, position)));
        return *value;
    }
    int32_t integer(pugi::xml_node element, int position) const
    {
        const pugi::xml_attribute a = attributeAt(element, position);
        if (!a) fail(5, where(element, position) + QStringLiteral(" is missing"));
        const auto value = XmlDoc::readInteger(a.value());
        if (!value)
            fail(13, QStringLiteral("Type mismatch: \"%1\" at %2 is no whole number")
                         .arg(QString::fromUtf8(a.value()), where(element, position)));
        return *value;
    }
    // A name that names an object: not empty, no control characters.
    QString name(pugi::xml_node element, int position) const
    {
        const pugi::xml_attribute a = attributeAt(element, position);
        if (!a) fail(5, where(element, position) + QStringLiteral(" is missing"));
        const QString text = QString::fromUtf8(a.value());
        if (text.isEmpty()) fail(5, where(element, position) + QStringLiteral(" is empty"));
        for (QChar c : text)
            if (c.category() == QChar::Other_Control)
                fail(5, where(element, position) + QStringLiteral(" holds a control character"));
        return text;
    }
    // "parameter" children: a name and a value; a value in a length or velocity unit that
    // may be converted must be a number.
    void parameters(pugi::xml_node list) const
    {
        for (pugi::xml_node p = list.child("parameter"); p; p = p.next_sibling("parameter")) {
            attributes(p, 2);
            name(p, 0);
            const QString units = QString::fromUtf8(attributeAt(p, 2).value());
            if (units == QLatin1String("mm") || units == QLatin1String("inch") ||
                units == QLatin1String("mm/sec") || units == QLatin1String("inch/sec"))
                number(p, 1);
        }
    }
    void elements(pugi::xml_node shape) const
    {
        for (pugi::xml_node e = shape.child("Dispense_Element"); e; e = e.next_sibling("Dispense_Element")) {
            attributes(e, 4);
            number(e, 0);
            number(e, 1);
            number(e, 2);
            integer(e, 3);
        }
    }

private:
    QString m_shown;
};

}  // namespace telvaro::mdlExportImport
