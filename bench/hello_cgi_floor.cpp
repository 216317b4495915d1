// The floor of any request: a minimal CGI program that answers a fixed
// HTML page. A request on an empty configuration is compared with it.
#include <cstdio>

int main() {
  std::fputs("Content-Type: text/html\n\n<html><body>hello</body></html>\n", stdout);
  return 0;
}
