/*
 * Lays out a notification mail as one HTML document: a head with rules for narrow screens, a dark
 * header bar, a title with a coloured status chip, bordered sections and a footer. buildEmailHtml
 * walks the sections in the order given and hands each one that has content to a helper, which
 * writes either a log box or a table of rows. Titles, captions, rows and log text are pasted in as
 * markup, so the caller must escape them first with EmailService::escapeHtml; only the footer
 * texts are escaped here.
 */
#include "notify/email_service.h"

#include "l10n/app_localizations.h"

namespace cirrodesk {

namespace {

// The fixed 40% label width lines up the value columns of separate sections, since each section
// has its own table. The class names carry no style of their own; the narrow-screen rules in
// buildEmailHtml match on them.
QString emailHtmlRow(const EmailHtmlRow& row)
{
    return QStringLiteral("<tr><td class=\"kx-row-label\" width=\"40%\" style=\"padding:6px 0;color:#475569;font-size:13px;"
                          "vertical-align:top;\">")
        + row.label
        + QStringLiteral("</td><td class=\"kx-row-value\" style=\"padding:6px 0;color:#0f172a;font-size:13px;"
                         "font-weight:600;\">")
        + row.value + QStringLiteral("</td></tr>\n");
}

// A set logHtml decides the shape: the section becomes a log box and its rows are ignored, even if
// there are some. first only picks the gap above the box.
QString emailHtmlSection(const EmailHtmlSection& section, bool first)
{
    QString html = QStringLiteral("<div class=\"kx-section\" style=\"margin-top:") + (first ? QStringLiteral("20px") : QStringLiteral("16px"))
        + QStringLiteral(";border:1px solid #e2e8f0;border-radius:12px;padding:16px;\">\n"
                         "<div style=\"font-size:12px;font-weight:bold;color:#64748b;letter-spacing:1px;\">")
        + section.caption + QStringLiteral("</div>\n");
    if (section.logHtml) {
        // pre-wrap keeps runs of spaces in log lines, such as indentation, and still wraps long
        // lines; beyond 400px the box scrolls instead of growing.
        html += QStringLiteral("<div style=\"margin-top:8px;background:#f8fafc;font-family:Menlo,Consolas,monospace;"
                               "font-size:12px;line-height:1.6;max-height:400px;overflow-y:auto;white-space:pre-wrap;"
                               "word-wrap:break-word;padding:12px;border-radius:8px;\">\n")
            + *section.logHtml + QStringLiteral("</div>\n");
    } else {
        html += QStringLiteral("<table role=\"presentation\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
                               "style=\"margin-top:8px;\">\n");
        for (const EmailHtmlRow& row : section.rows)
            html += emailHtmlRow(row);
        html += QStringLiteral("</table>\n");
    }
    html += QStringLiteral("</div>\n");
    return html;
}

} // namespace

// chipColour lands inside a style attribute, so it must be a plain CSS colour such as #16a34a.
// chipClass switches both the class on the status chip and the head rules that go with it: job
// reports pass true, batch reports false.
QString buildEmailHtml(const QString& subtitle, const QString& title, const QString& statusWord,
                       const QString& chipColour, bool chipClass, const QList<EmailHtmlSection>& sections,
                       const AppLocalizations& texts)
{
    QString html;
    // The elements carry inline styles, which win over ordinary rules in the head, hence
    // !important on each rule. The title, for example, is 20px inline and becomes 22px on screens
    // up to 600px wide.
    html += QStringLiteral("<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
                           "<style>\n@media only screen and (max-width: 600px) {\n"
                           "  .kx-container { padding: 16px 8px !important; }\n"
                           "  .kx-panel { width: 100% !important; }\n"
                           "  .kx-header-title { font-size: 18px !important; }\n"
                           "  .kx-header-subtitle { font-size: 13px !important; }\n"
                           "  .kx-title { font-size: 22px !important; }\n");
    if (chipClass)
        html += QStringLiteral("  .kx-subtitle { font-size: 14px !important; }\n"
                               "  .kx-chip { font-size: 12px !important; }\n");
    html += QStringLiteral("  .kx-section { padding: 18px !important; }\n"
                           "  .kx-row-label, .kx-row-value { font-size: 14px !important; }\n"
                           "  .kx-footer { font-size: 13px !important; }\n}\n</style>\n</head>\n");
    html += QStringLiteral("<body style=\"margin:0;background:#eef2f7;color:#0f172a;font-family:Arial, Helvetica, sans-serif;"
                           "font-size:15px;line-height:1.5;\">\n"
                           "<table role=\"presentation\" class=\"kx-container\" width=\"100%\" cellspacing=\"0\" "
                           "cellpadding=\"0\" style=\"padding:24px 12px;\">\n<tr><td align=\"center\">\n"
                           "<table role=\"presentation\" class=\"kx-panel\" width=\"640\" cellspacing=\"0\" cellpadding=\"0\" "
                           "style=\"width:640px;background:#ffffff;border-radius:14px;"
                           "box-shadow:0 4px 16px rgba(15,23,42,0.08);overflow:hidden;\">\n");
    html += QStringLiteral("<tr><td style=\"background:#0b1220;color:#ffffff;padding:16px 24px;\">\n"
                           "<table role=\"presentation\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>\n"
                           "<td class=\"kx-header-title\" style=\"color:#ffffff;font-size:16px;font-weight:bold;\">Cirrodesk</td>\n"
                           "<td class=\"kx-header-subtitle\" align=\"right\" style=\"color:#ffffff;font-size:12px;opacity:0.7;\">")
        + subtitle + QStringLiteral("</td>\n</tr></table>\n</td></tr>\n");
    html += QStringLiteral("<tr><td style=\"padding:24px;\">\n<h1 class=\"kx-title\" style=\"margin:0 0 12px 0;font-size:20px;\">")
        + title + QStringLiteral("</h1>\n<span") + (chipClass ? QStringLiteral(" class=\"kx-chip\"") : QString())
        + QStringLiteral(" style=\"display:inline-block;padding:4px 12px;border-radius:999px;background:") + chipColour
        + QStringLiteral(";color:#ffffff;font-size:12px;font-weight:bold;\">") + statusWord + QStringLiteral("</span>\n");
    // Cleared only once a section has been written, so when an empty summary is skipped, the
    // details section after it still gets the larger 20px gap.
    bool first = true;
    for (const EmailHtmlSection& section : sections) {
        // A log that is set but blank does not count as empty: its box is still drawn. Only a
        // section with neither a log nor rows is left out, caption included.
        if (!section.logHtml && section.rows.isEmpty())
            continue;
        html += emailHtmlSection(section, first);
        first = false;
    }
    html += QStringLiteral("<div class=\"kx-footer\" style=\"margin-top:22px;font-size:12px;color:#64748b;line-height:1.6;\">\n")
        + EmailService::escapeHtml(texts.emailJobNotificationFooterLine2()) + QStringLiteral("<br>\n")
        + EmailService::escapeHtml(texts.emailJobNotificationFooterLine3()) + QStringLiteral("\n</div>\n");
    // Closes, from the inside out, the content cell, the panel table, the centring cell and the
    // container table opened above.
    html += QStringLiteral("</td></tr>\n</table>\n</td></tr>\n</table>\n</body>\n</html>\n");
    return html;
}

} // namespace cirrodesk
