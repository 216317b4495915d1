// The pages of the administration tool as the end-to-end tests expect
// them, written out from the page descriptions (not from the code under
// test), with SCRIPT_NAME /scripts/admin.exe. Texts passed in are put in
// as given: a test passes them already HTML-escaped or percent-encoded.
#ifndef CORVANE_ADMIN_TESTING_ADMIN_TEST_PAGES_H_
#define CORVANE_ADMIN_TESTING_ADMIN_TEST_PAGES_H_

#include <string>
#include <vector>

namespace corvane {
namespace testing_admin {

inline std::string RegistryPage(const std::string& path) {
  return "This is main administration tool for Vantoq Request Corvane.<BR>\n"
         "The filter uses text file for storing its configuration options.<br>\n"
         "Location of the configuration file was specified in the Windows NT registry:<BR>\n"
         "\\HKEY_LOCAL_MACHINE\\Software\\Vantoq soft\\Corvane<BR>\n"
         "string value: Configuration file<BR>\n"
         "Look in the product documentation for more information.\n"
         "You can configure these parameters here:\n"
         "<form method=\"POST\" action=\"/scripts/admin.exe?Action=DoConfig\">\n"
         "\t<p>Configuration file:\n"
         "\t\t<input type=\"text\" name=\"Config\" size=\"40\" value=\"" +
         path +
         "\">\n"
         "\t</p>\n"
         "\t<p><input type=\"submit\" value=\"Submit\" name=\"B1\"></p>\n"
         "</form>\n";
}

// The "Disable" checkbox of the general and site forms.
inline std::string Checkbox(bool ticked) {
  return ticked ? "\t\t<input type=\"checkbox\" name=\"Disable\" value=\"ON\" checked>\n\t"
                : "\n\t\t<input type=\"checkbox\" name=\"Disable\" value=\"ON\">\n\t";
}

inline std::string GeneralPage(bool disabled, const std::string& log,
                               const std::string& errorPage) {
  return "<p><b>General options:</b></p>\n"
         "<form method=\"POST\" action=\"/scripts/admin.exe?Action=DoGeneral\">\n"
         "  <p>\n"
         "\t" +
         Checkbox(disabled) +
         "\n"
         "\tDisable the whole filter (none of the site redirections will work)\n"
         "  </p>\n"
         "  <p>Log file (leave it empty to disable logging): \n"
         "\t<input type=\"text\" name=\"LogFile\" size=\"47\"\n"
         "\t\tvalue=\"" +
         log +
         "\"\n"
         "\t>\n"
         "  </p>\n"
         "  <p><b>Locations of HTML files, returned on filter errors:</b><br><br>\n"
         "\tWhen all mirrors of given site are disabled in configuration: \n"
         "\t<input type=\"text\" name=\"E_AllDisabled_File\" size=\"47\"\n"
         "\t\tvalue=\"" +
         errorPage +
         "\">\n"
         "  </p>\n"
         "  <p><input type=\"submit\" value=\"Submit\" name=\"B1\"></p>\n"
         "</form>";
}

// One entry of a site list: the key as written into the page and whether it
// stands in slot 1.
struct ListedSite {
  std::string key;
  bool selected;
};

enum class ListKind { Edit, Remove };

inline std::string SiteListPage(ListKind kind, const std::vector<ListedSite>& sites,
                                bool hasSlots) {
  std::string page =
      "<p><b>List of sites to be redirected:</b></p>\n"
      "<form method=\"POST\" action=\"/scripts/admin.exe?Action=";
  page += kind == ListKind::Edit ? "SiteSettings" : "DoRemoveSite";
  page +=
      "\">\n"
      "  <p><select name=\"SiteURL\" size=\"8\">\n";
  for (const ListedSite& site : sites) {
    page += "\t\t<option value=\"" + site.key + "\" " + (site.selected ? "selected" : "") +
            ">\n\t\t\t" + site.key + " </option>\n";
  }
  page += "  </select>\n";
  if (hasSlots) {
    page += kind == ListKind::Edit
                ? "  &nbsp;<input type=\"submit\" name=\"B1\" value=\"Edit\"> "
                : "  &nbsp;<input type=\"submit\" name=\"B1\" value=\"Remove\"> ";
  }
  page +=
      "</p>\n"
      "</form>";
  return page;
}

// The content written around a form that the user's role may not use: the
// note that says why (none for a viewer, whose note tops every page), and
// the disabled fieldset that holds the form.
inline std::string OutsideRole(const std::string& note, const std::string& form) {
  return (note.empty() ? std::string() : "<p>" + note + "</p>\n") + "<fieldset disabled>\n" + form +
         "</fieldset>\n";
}

// What follows an undo's result: the link back to the page it came from.
inline std::string BackLink(const std::string& query, const std::string& text) {
  return "<p><a href=\"/scripts/admin.exe?Action=" + query + "\">" + text + "</a></p>\n";
}

inline std::string AddSitePage() {
  return "<p><b>New site redirection:</b></p>\n"
         "<form method=\"POST\" action=\"/scripts/admin.exe?Action=DoAddSite\">\n"
         "  <p>Site URL:\n"
         "\t<input type=\"text\" name=\"SiteURL\" size=\"25\" value=\"\">&nbsp;&nbsp;&nbsp;\n"
         "\tPort:\n"
         "\t<input type=\"text\" name=\"Port\" size=\"2\" value=\"80\">\n"
         "\t<input type=\"submit\" name=\"submit\" value=\">>\">\n"
         "  </p>\n"
         "</form>";
}

// A mirror as its form shows it: the key as it goes into the link, the
// URL and port fields, the weight and the checkbox.
struct ShownMirror {
  std::string linkKey;
  std::string url;
  std::string port;
  int weight;
  bool disabled;
};

// A site as its settings page shows it: `linkKey` is the key as it goes
// into the link, `hiddenKey` as it goes into the hidden fields.
struct ShownSite {
  std::string linkKey;
  std::string hiddenKey;
  std::string url;
  std::string port;
  bool disabled;
  std::vector<ShownMirror> mirrors;
};

inline std::string SiteSettingsPage(const ShownSite& site) {
  std::string page =
      "<p><b>Redirection settings:</b></p>\n"
      "<form method=\"POST\" action=\"/scripts/admin.exe?Action=DoSiteSettings&SiteURL=" +
      site.linkKey +
      "\">\n"
      "  <p>Site URL:\n"
      "\t<input type=\"text\" name=\"SiteURL\" size=\"25\"\tvalue=\"" +
      site.url +
      "\">&nbsp;&nbsp;\n"
      "\tPort:\n"
      "\t<input type=\"text\" name=\"Port\" size=\"2\" value=\"" +
      site.port +
      "\">\n"
      "  </p>\n"
      "  <p>\n"
      "\t" +
      Checkbox(site.disabled) +
      "\n"
      "\tDisable redirections of that site\n"
      "    &nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n"
      "    <input type=\"submit\" value=\"Submit\" name=\"MainSubmit\">\n"
      "</form>\n"
      "<p><b>Redirection mirrors:</b></p>\n";
  for (const ShownMirror& mirror : site.mirrors) {
    page +=
        "\t  <form method=\"POST\" action=\"/scripts/admin.exe?Action=DoSiteSettings&MirrorURL=" +
        mirror.linkKey +
        "\">\n"
        "\t\tMirror URL:\n"
        "\t\t<input type=\"text\" name=\"MirrorURL\" size=\"25\" \n"
        "\t\t\tvalue=\"" +
        mirror.url +
        "\">&nbsp;&nbsp;&nbsp;\n"
        "\t\tPort:\n"
        "\t\t<input type=\"text\" name=\"MirrorPort\" size=\"2\" \n"
        "\t\t\tvalue=\"" +
        mirror.port +
        "\">&nbsp;&nbsp;&nbsp;\n"
        "\t\tWeight:\n"
        "\t\t<input type=\"text\" name=\"Weight\" size=\"2\" value=\"" +
        std::to_string(mirror.weight) +
        "\">\n"
        "\t\t<br>\n"
        "\t\t" +
        (mirror.disabled
             ? "\t\t\t<input type=\"checkbox\" name=\"Disable\" value=\"ON\" checked>\n\t\t"
             : "\n\t\t\t<input type=\"checkbox\" name=\"Disable\" value=\"ON\">\n\t\t") +
        "\n"
        "\t\tDisable redirections to that mirror\n"
        "\t\t<input type=\"hidden\" name=\"SiteURL\" value=\"" +
        site.hiddenKey +
        "\">\n"
        "\t\t&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n"
        "\t\t<input type=\"submit\" name=\"Set\" value=\"Set\">\n"
        "\t\t<input type=\"submit\" name=\"Remove\" value=\"Remove\">\n"
        "\t  </form>\n"
        "\t  <br><br>\n"
        "\t";
  }
  page +=
      "\n"
      "    <form method=\"POST\" action=\"/scripts/admin.exe?Action=DoSiteSettings\">\n"
      "      Mirror URL:\n"
      "\t  <input type=\"text\" name=\"MirrorURL\" size=\"25\" value=\"\">&nbsp;&nbsp;&nbsp;\n"
      "\t  Port:\n"
      "\t  <input type=\"text\" name=\"MirrorPort\" size=\"2\" value=\"80\">&nbsp;&nbsp;&nbsp;\n"
      "\t  Weight:<input type=\"text\" name=\"Weight\" size=\"2\" value=\"1\">\n"
      "\t  <br>\n"
      "  \t  <input type=\"checkbox\" name=\"Disable\" value=\"ON\">Disable redirections to that "
      "mirror\n"
      "\t  <input type=\"hidden\" name=\"SiteURL\" value=\"" +
      site.hiddenKey +
      "\">\n"
      "\t  &nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n"
      "\t  <input type=\"submit\" name=\"Add\" value=\"Add\">\n"
      "\t</form>\n";
  return page;
}

// A site whose key needs neither escaping nor encoding.
inline ShownSite PlainSite(const std::string& key, const std::string& url, const std::string& port,
                           bool disabled = false, std::vector<ShownMirror> mirrors = {}) {
  return ShownSite{key, key, url, port, disabled, std::move(mirrors)};
}

}  // namespace testing_admin
}  // namespace corvane

#endif  // CORVANE_ADMIN_TESTING_ADMIN_TEST_PAGES_H_
