// The configuration file of a filter with the general options set, one
// site without a port and one mirror on port 8080, exactly as the tool
// writes it. Shared by the tests that load, save and produce it.
#ifndef CORVANE_CONFIG_TESTING_EXAMPLE_FILE_H_
#define CORVANE_CONFIG_TESTING_EXAMPLE_FILE_H_

namespace corvane {
namespace testing_files {

inline constexpr char kExampleFile[] =
    "{ MAIN:\n"
    "    (int)Disable=0\n"
    "    (string)Log=c:\\logs\\redir.log\n"
    "    (string)E_AllDisabled=c:\\web\\down.htm\n"
    "} MAIN;\n"
    "{ REDIRLIST:\n"
    "    { shop.test:\n"
    "        (int)Disable=0\n"
    "        { m1.test|8080:\n"
    "            (int)Disable=0\n"
    "            (int)Weight=5\n"
    "            (int)Responding=1\n"
    "        } m1.test|8080;\n"
    "    } shop.test;\n"
    "} REDIRLIST;\n";

}  // namespace testing_files
}  // namespace corvane

#endif  // CORVANE_CONFIG_TESTING_EXAMPLE_FILE_H_
