// The pages carry markup for assistive technology and phones on top of the
// pages the tool has always written: a doctype that keeps the rendering
// mode, lang, the viewport declaration, the logo's alt text, labels around
// controls and their text, aria-label, role and aria-level attributes.
// Nothing else differs. withoutAddedMarkup takes exactly those additions
// out again, so that the tests compare against the pages as they were, and
// the browser tests can show the old page beside the new one.
//
// Texts from the configuration are HTML-escaped, so a double quote or an
// angle bracket in them never completes one of these patterns.
const additions = [
  /<!DOCTYPE HTML PUBLIC "-\/\/W3C\/\/DTD HTML 4\.01 Transitional\/\/EN">\n/g,
  /<meta name="viewport" content="width=device-width, initial-scale=1">\n/g,
  /<\/?label>/g,
  / (?:lang|alt|role|aria-label|aria-level)="[^"]*"/g,
];

export function withoutAddedMarkup(text) {
  return additions.reduce((page, pattern) => page.replace(pattern, ''), text);
}
