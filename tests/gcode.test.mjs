// Reading filament and print time from slicer comments, one fixture per slicer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const FIXTURES = path.join(ROOT, 'tests/fixtures/gcode');

// The module is a classic page script that also fills `module.exports`.
function loadPageScript(file) {
  const module = { exports: {} };
  new Function('module', 'window', readFileSync(path.join(ROOT, file), 'utf8'))(module, undefined);
  return module.exports;
}
const gcode = loadPageScript('web/gcode.js');
const fixture = (name) => readFileSync(path.join(FIXTURES, name), 'utf8');

const H = 3600;
const M = 60;

// Cura writes metres only: grams = length × π × (1.75 mm / 2)² × 1.24 g/cm³.
// 2.5 m → 6.0132 cm³ → 7.456 g; 1 m → 2.9826 g; 0.5 m → 1.4913 g.
const CASES = [
  { file: 'prusaslicer.gcode', slicer: 'PrusaSlicer', grams: 12.89, perExtruder: [12.89], seconds: 1 * H + 2 * M + 3, source: 'weight' },
  { file: 'prusaslicer_two_extruders.gcode', slicer: 'PrusaSlicer', grams: 6.06, perExtruder: [3.58, 2.48], seconds: 26 * H + 30, source: 'weight' },
  { file: 'orcaslicer.gcode', slicer: 'OrcaSlicer', grams: 29.46, perExtruder: [29.46], seconds: 2 * H + 36 * M + 40, source: 'weight' },
  { file: 'bambustudio.gcode', slicer: 'Bambu Studio', grams: 7.34, perExtruder: [7.34], seconds: 51 * M + 2, source: 'weight' },
  { file: 'cura.gcode', slicer: 'Cura', grams: 7.46, perExtruder: [7.46], seconds: 3723, source: 'length' },
  { file: 'cura_two_extruders.gcode', slicer: 'Cura', grams: 4.47, perExtruder: [2.98, 1.49], seconds: 600, source: 'length' },
  { file: 'simplify3d.gcode', slicer: 'Simplify3D', grams: 12.34, perExtruder: [12.34], seconds: 1 * H + 2 * M, source: 'weight' },
  { file: 'no_summary.gcode', slicer: null, grams: null, perExtruder: [], seconds: null, source: null },
];

for (const c of CASES) {
  for (const lineEnd of ['\n', '\r\n']) {
    test(`${c.file} (${lineEnd === '\n' ? 'LF' : 'CRLF'})`, () => {
      const got = gcode.parse(fixture(c.file).replace(/\n/g, lineEnd));
      assert.equal(got.slicer, c.slicer);
      assert.equal(got.grams, c.grams);
      assert.deepEqual(got.perExtruder, c.perExtruder);
      assert.equal(got.seconds, c.seconds);
      assert.equal(got.source, c.source);
    });
  }
}

test('a length conversion says which diameter and density it assumed', () => {
  const got = gcode.parse(fixture('cura.gcode'));
  assert.deepEqual(got.assumed, { diameter: 1.75, density: 1.24 });
  assert.equal(got.lengthMm, 2500);
  // The slicer's own grams need no assumption.
  assert.equal(gcode.parse(fixture('prusaslicer.gcode')).assumed, null);
});

test('a density named in the file is used for the conversion', () => {
  const got = gcode.parse(';Filament used: 1m\n; filament_density = 1.27\n; filament_diameter = 2.85\n');
  // 1000 mm × π × 1.425² = 6379.4 mm³ → 6.3794 cm³ × 1.27 = 8.10 g
  assert.equal(got.grams, 8.1);
  assert.deepEqual(got.assumed, { diameter: 2.85, density: 1.27 });
});

test('layer times and first-layer estimates are not taken for the print time', () => {
  // Cura's per-layer TIME_ELAPSED and PrusaSlicer's first-layer line come near the real ones.
  assert.equal(gcode.parse(';TIME_ELAPSED:99\n;TIME:42\n;TIME_ELAPSED:120\n').seconds, 42);
  assert.equal(gcode.parse('; estimated first layer printing time (normal mode) = 1m 45s\n').seconds, null);
  // The normal-mode estimate wins over the silent one whatever their order.
  const silentFirst = '; estimated printing time (silent mode) = 2h 0m 0s\n; estimated printing time (normal mode) = 1h 0m 0s\n';
  assert.equal(gcode.parse(silentFirst).seconds, H);
});

test('durations as the slicers write them', () => {
  const table = [
    ['1d 2h 3m 4s', 93784], ['2h 5m', 7500], ['45m 12s', 2712], ['32s', 32], ['1h', 3600],
    ['', null], ['soon', null], ['1h 2x', null],
  ];
  for (const [text, seconds] of table) assert.equal(gcode.durationText(text), seconds, text);
});

test('commented-out moves and odd values are ignored, never thrown', () => {
  const text = [
    '; filament used [g] = abc',
    ';Filament used: lots',
    ';TIME:-5',
    'G1 X1 ; filament used [g] = 99',
    '',
  ].join('\n');
  const got = gcode.parse(text);
  assert.equal(got.grams, null);
  assert.equal(got.seconds, null);
});

test('a large file is read at both ends', async () => {
  // Cura writes its time at the top, PrusaSlicer its grams at the very end.
  const moves = 'G1 X10.000 Y10.000 E0.01234 F1800\n'.repeat(60000); // about 2 MB
  const text = ';FLAVOR:Marlin\n;TIME:5400\n' + moves + '; filament used [g] = 12.89\n';
  const got = await gcode.readFile(new Blob([text]));
  assert.equal(got.seconds, 5400);
  assert.equal(got.grams, 12.89);
});

test('a binary file is reported as such', async () => {
  const got = await gcode.readFile(new Blob([new Uint8Array([0x47, 0x43, 0x44, 0x45, 1, 0, 0, 0])]));
  assert.equal(got.binary, true);
  assert.equal(got.grams, null);
});
