// The frame of every page: title bar with the logo, the menu column, the
// opening of the content cell, and after the content the footer row.
//
// The pages look and read as they always have; markup for assistive
// technology and phones is only added to them: a doctype that keeps the
// browser's quirks rendering, lang, the viewport declaration, a style block
// for narrow screens (and the port fields' width), alt text,
// labels, aria-label, and role attributes that name the layout table as
// such, the four regions of the frame as landmarks and the bold titles as
// headings.
#include "admin/admin_application.h"
#include "edit/farm_view.h"
#include "request/output.h"

namespace corvane {

namespace {

constexpr int kLogoImage = 103;

// The page's one style block. The port fields show five digits everywhere;
// below 600 px the frame's cells stack (the menu above the content), the
// fields take the whole width, long texts and button labels break, so that a phone shows
// the page at its own width without sideways scrolling. There, too, the
// buttons, the menu's links and the checkboxes are at least 44 px tall, to
// be hit with a finger. The history's table becomes one card a version,
// each value after its column's name. On the site page the result of a
// change, written after the forms (the text, the notes and the undo
// after the form that adds a mirror, always the page's last own form),
// moves above them, where a phone shows it without scrolling: every other
// element goes after the text runs, which a flexible box keeps at order 0.
// The rules find the history's table by its links to the versions and the
// site page by that last form, so that they hold for the page without its
// added markup too. A wider window never meets the media query.
constexpr char kStyle[] =
    "<style>\n"
    "input[name=Port],input[name=MirrorPort]{width:6ch}\n"
    "@media (max-width:600px){"
    "body>table,body>table>tbody,body>table>tbody>tr,body>table>tbody>tr>td{display:block;"
    "width:auto;box-sizing:border-box}"
    "body>table>tbody>tr>td{overflow-wrap:anywhere}"
    "body>table>tbody>tr>td table{width:100%;table-layout:fixed}"
    "input[type=text],select,textarea{width:100%;box-sizing:border-box}"
    "input[type=submit]{max-width:100%;white-space:normal;min-height:44px}"
    "td[width=\"250\"] a{display:block;line-height:44px}"
    "input[type=checkbox]{width:24px;height:44px;margin:0 6px 0 0;vertical-align:middle}"
    "td table:has(a[href*=\"=HistoryVersion&\"]),"
    "td table:has(a[href*=\"=HistoryVersion&\"]) :is(tbody,tr,td){display:block;border:0}"
    "td table:has(a[href*=\"=HistoryVersion&\"]) tr:first-child{display:none}"
    "td table:has(a[href*=\"=HistoryVersion&\"]) tr{border:1px solid;margin-bottom:6px}"
    "td table:has(a[href*=\"=HistoryVersion&\"]) td:empty{display:none}"
    "td table:has(a[href*=\"=HistoryVersion&\"]) td::before{font-weight:bold}"
    "td table:has(a[href*=\"=HistoryVersion&\"]) td:nth-child(1)::before{content:\"Version \"}"
    "td table:has(a[href*=\"=HistoryVersion&\"]) td:nth-child(2)::before{content:\"Time \"}"
    "td table:has(a[href*=\"=HistoryVersion&\"]) td:nth-child(3)::before{content:\"User \"}"
    "td table:has(a[href*=\"=HistoryVersion&\"]) td:nth-child(4)::before{content:\"Address \"}"
    "td table:has(a[href*=\"=HistoryVersion&\"]) td:nth-child(5)::before{content:\"Action \"}"
    "td table:has(a[href*=\"=HistoryVersion&\"]) td:nth-child(6)::before{content:\"Summary \"}"
    "body>table>tbody>tr>td:has(>form[action$=\"?Action=DoSiteSettings\"])"
    "{display:flex;flex-direction:column}"
    "body>table>tbody>tr>td:has(>form[action$=\"?Action=DoSiteSettings\"])>*{order:1}"
    "body>table>tbody>tr>td>form[action$=\"?Action=DoSiteSettings\"]~*{order:0}"
    "}\n"
    "</style>\n";

struct MenuEntry {
  const char* action;
  const char* closing;  // written after the link
};

// The menu, top to bottom; the empty action leads to the registry page.
constexpr MenuEntry kMenu[] = {
    {"", "\">Registry configuration</a> </td></TR>\n"},
    {"General", "\">General options</a></td></TR>\n"},
    {"AddSite", "\">Add site to redirect</a></td></TR>\n"},
    {"EditSites", "\">Edit site options</a></td></TR>\n"},
    {"RemoveSite", "\">Remove site</a></td></TR>\n"},
    {"History", "\">Change history</a></td></TR>\n"},
};

}  // namespace

void AdminApplication::WriteHeader(RequestParamList& /*form*/, RequestParamList& /*query*/,
                                   RequestParamList& /*cookies*/) {
  if (plainFile_) return;
  WriteText("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n");
  WriteText("<html lang=\"en\">\n");
  WriteText("<head>\n");
  // First in the head, so that a page saved from the browser keeps its
  // encoding without the response's header.
  WriteText("<meta charset=\"utf-8\">\n");
  WriteText("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
  WriteText(kStyle);
  WriteText("<title>Vantoq Request Corvane filter</title>\n");
  WriteText("</head>\n");
  WriteText("<body>\n");
  // The second quote after the table colour is part of the page as shipped.
  WriteText(
      "<TABLE role=\"presentation\" width=\"100%\" border=\"0\" bgcolor=\"#000020\"\" "
      "cellspacing=\"2\" cellpadding=\"2\"><TR><TD role=\"banner\" bgcolor=\"#000080\" "
      "colspan=\"2\" valign=\"center\">\n");
  WriteText(
      "<font color=\"#FFFFFF\"><b role=\"heading\" aria-level=\"1\">"
      "<i>Vantoq Request Corvane filter</i></b></font>\n");
  WriteText("<div align=\"right\"><img alt=\"Corvane\" src=\"");
  WriteImageLink(kLogoImage);
  WriteText("\"></div>\n");
  WriteText("</TD>\n");
  WriteText("</TR><TR>\n");
  WriteText("<TD role=\"navigation\" valign=\"top\" width=\"250\" bgcolor=\"#000020\">\n");
  WriteText("<TABLE role=\"presentation\" border=\"0\" width=\"100%\">\n");
  WriteText(
      "<tr><td bgcolor=\"#F0F0F0\" nowrap> <b role=\"heading\" aria-level=\"2\">Menu</b>"
      "<BR> </td></TR>\n");
  for (const MenuEntry& entry : kMenu) {
    WriteText("<tr><td bgcolor=\"#F0F0F0\" nowrap> <a href=\"");
    WriteActionLink(entry.action);
    WriteText(entry.closing);
  }
  // Only with a farm configured: every other page stays as it was.
  if (FarmConfigured(session_.GivenSettings())) {
    WriteText("<tr><td bgcolor=\"#F0F0F0\" nowrap> <a href=\"");
    WriteActionLink("Farm");
    WriteText("\">Farm</a></td></TR>\n");
  }
  WriteText("</TABLE>\n");
  WriteText("</TD>\n");
  WriteText("<TD role=\"main\" valign=\"top\" bgcolor=\"#FFFFFF\">\n");
}

void AdminApplication::WriteFooter(RequestParamList& /*form*/, RequestParamList& /*query*/,
                                   RequestParamList& /*cookies*/) {
  if (plainFile_) return;
  WriteText("</TD>\n");
  WriteText(
      "</TR><TR><TD role=\"contentinfo\" bgcolor=\"#F0F0FF\" align=\"center\" "
      "colspan=\"2\">\n");
  // The credit line links back to the tool's own start page.
  WriteText("<i>Vantoq Request Corvane filter administration by <a href=\"");
  WriteActionLink("");
  WriteText("\">Vantoq soft</a></i>\n");
  WriteText("</TD>\n");
  WriteText("</TR></TABLE>\n");
  WriteText("</body>\n");
  WriteText("</html>\n");
}

}  // namespace corvane
