// The pages carry markup for assistive technology and phones on top of the
// pages the tool has always written: a doctype that keeps the rendering
// mode, lang, the charset and viewport declarations, a style block in the head (the port
// fields' width, and the layout of narrow screens), the logo's alt text,
// labels around controls and their text, aria-label, role and aria-level
// attributes. Nothing else differs. withoutAddedMarkup takes exactly those
// additions out again, so that the tests compare against the pages as they
// were, and the browser tests can show the old page beside the new one.
//
// Texts from the configuration are HTML-escaped, so a double quote or an
// angle bracket in them never completes one of these patterns.
const styleBlock = /<style>\n[^<]*<\/style>\n/g;
const additions = [
  styleBlock,
  /<!DOCTYPE HTML PUBLIC "-\/\/W3C\/\/DTD HTML 4\.01 Transitional\/\/EN">\n/g,
  /<meta charset="utf-8">\n/g,
  /<meta name="viewport" content="width=device-width, initial-scale=1">\n/g,
  /<\/?label>/g,
  / (?:lang|alt|role|aria-label|aria-level)="[^"]*"/g,
];

// With `keepStyle`, the style block stays: the page as it was, laid out
// by the new style, shows that the other additions change nothing at any
// width. With `keepPortRule`, only the style's first rule (the port fields'
// width) stays: at a desktop width that page must look as the served one,
// since the rest of the style is for narrow screens only.
export function withoutAddedMarkup(text, { keepStyle = false, keepPortRule = false } = {}) {
  const kept = [...text.matchAll(styleBlock)].map(([block]) =>
    (keepStyle ? block : `<style>\n${block.split('\n')[1]}\n</style>\n`));
  const stripped = additions.reduce((page, pattern) => page.replace(pattern, ''), text);
  if (!(keepStyle || keepPortRule) || kept.length === 0) return stripped;
  return stripped.replace('</head>', `${kept.join('')}</head>`);
}
