# Writes a configuration file of `sites` redirected sites with three mirrors
# each, in the layout the administration tool edits; with comments=1, an
# administrator's comment line before every site.
# Usage: awk -v sites=N [-v comments=1] -f generate_config.awk > file.cfg
BEGIN {
  print "{ MAIN:"
  print "    (int)Disable=0"
  print "    (string)Log=/var/log/corvane/redirect.log"
  print "    (string)E_AllDisabled=/var/www/corvane/all-mirrors-down.html"
  print "} MAIN;"
  print "{ REDIRLIST:"
  for (i = 1; i <= sites; i++) {
    site = sprintf("www.site%06d.example.com", i)
    if (i % 5 == 0) site = site "|8080"
    if (comments) print "    ; site " i ": ticket " (1000 + i) ", kept by the web team"
    print "    { " site ":"
    print "        (int)Disable=" (i % 11 == 0 ? 1 : 0)
    for (m = 1; m <= 3; m++) {
      mirror = sprintf("mirror%d.site%06d.example.net", m, i)
      if (m == 2) mirror = mirror "|8080"
      print "        { " mirror ":"
      print "            (int)Disable=" (m == 3 && i % 3 == 0 ? 1 : 0)
      print "            (int)Weight=" ((i + m) % 10 + 1)
      print "            (int)Responding=1"
      print "        } " mirror ";"
    }
    print "    } " site ";"
  }
  print "} REDIRLIST;"
}
