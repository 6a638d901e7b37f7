// Run inside the report's page (a copy without its policy, which forbids scripts): axe-core,
// then what axe does not look at: a table or the page wider than the screen, and text
// drawn smaller than 11 CSS px. The result goes to the frame's parent, or into the page.
(async () => {
  const problems = [];
  try {
    const result = await axe.run(document, {resultTypes: ['violations']});
    for (const v of result.violations)
      problems.push(v.id + ' (' + v.impact + '): ' + v.nodes.slice(0, 3).map(n => n.target.join(' ')).join(', '));
  } catch (e) {
    problems.push('axe: ' + e);
  }
  const width = document.documentElement.clientWidth;
  if (document.documentElement.scrollWidth > width)
    problems.push('the page scrolls sideways: ' + document.documentElement.scrollWidth + ' > ' + width);
  for (const table of document.querySelectorAll('table')) {
    const right = table.getBoundingClientRect().right;
    if (right > width + 0.5) problems.push('a table goes past the screen: ' + (table.id || table.className) + ' to ' + right);
  }
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node; (node = walker.nextNode());) {
    if (!node.textContent.trim()) continue;
    const element = node.parentElement;
    if (element.getBoundingClientRect().width <= 1) continue;  // not drawn, or hidden for the eye only
    let size = parseFloat(getComputedStyle(element).fontSize);
    const svg = element.closest('svg');
    if (svg && svg.viewBox.baseVal) size *= svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
    if (size < 11) problems.push('text at ' + size.toFixed(1) + ' px: ' + node.textContent.trim().slice(0, 40));
  }
  const report = JSON.stringify({
    dark: matchMedia('(prefers-color-scheme: dark)').matches,
    width,
    height: document.documentElement.scrollHeight,
    problems,
  });
  if (parent !== window) {
    parent.postMessage(report, '*');
  } else {
    const out = document.createElement('pre');
    out.id = 'checked';
    out.textContent = report;
    document.body.appendChild(out);
  }
})();
