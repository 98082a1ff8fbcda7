// The pages' classic scripts and the build's small test tools, as the Node tests reach them.
import { readFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { ROOT } from './program.mjs';

/// A classic page script that also fills `module.exports`, run with `window` as its window
/// (money.js finds the number reading there, as in the page).
export function loadPageScript(file, window = undefined) {
  const module = { exports: {} };
  new Function('module', 'window', readFileSync(path.join(ROOT, file), 'utf8'))(module, window);
  return module.exports;
}

/// The path of the test tool `name` (tests/tools) in the build the tests run against, or null.
export function testTool(name) {
  return [
    process.env.DRUCKKONTOR_BUILD && path.join(process.env.DRUCKKONTOR_BUILD, name),
    process.env.DRUCKKONTOR_BIN && path.join(path.dirname(process.env.DRUCKKONTOR_BIN), name),
    path.join(ROOT, 'build', name),
  ].filter(Boolean).find(existsSync) || null;
}
