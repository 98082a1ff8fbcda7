// The 12-position invoice of the C++ benchmarks, laid out with jsPDF as Druckkontor lays it out
// (letterhead, sender line, address, title and reference rows, items table, totals, notes,
// footer with the page total) and written as project file and PDF the way the benchmark
// BM_RenderAndWriteBothNoSync writes them: temporary file, rename, no fsync.
//
//   node invoice.mjs RECORDS.json [--against BENCH.json]
//
// RECORDS.json comes from `druckkontor_bench --sample-records 12`. Prints the medians of the
// repetitions; with --against, also the C++ figures of the same run from Google Benchmark's
// JSON output and the ratios the goals are stated in.
import { mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { jsPDF } from "jspdf";

const WARM_UP = 100;
const REPETITIONS = 5;
const ITERATIONS = 200;

const args = process.argv.slice(2);
const recordsFile = args[0];
const againstAt = args.indexOf("--against");
const against = againstAt >= 0 ? args[againstAt + 1] : null;
if (!recordsFile) {
  console.error("usage: node invoice.mjs RECORDS.json [--against BENCH.json]");
  process.exit(2);
}
const { company, customer, project, content } = JSON.parse(readFileSync(recordsFile, "utf8"));

const text = (record, key) => {
  const v = record?.[key];
  return v === null || v === undefined ? "" : String(v);
};
const amount = (v) => `${Number(v).toFixed(2)} EUR`;
const date = (iso) => {
  const [y, m, d] = String(iso).split("-");
  return `${d}.${m}.${y}`;
};

function render() {
  const doc = new jsPDF({ unit: "mm", format: "a4", compress: true });
  doc.setProperties({
    title: `RECHNUNG ${text(project, "number")}`,
    author: text(company, "company"),
    creator: "Druckkontor",
  });
  // A cell as Druckkontor draws it: text vertically centred in its box, 1 mm padding.
  let x = 10;
  let y = 10;
  const cell = (w, h, s, { border = false, newLine = false, align = "left" } = {}) => {
    const width = w === 0 ? 200 - x : w;
    const tx = align === "right" ? x + width - 1 : align === "center" ? x + width / 2 : x + 1;
    if (s) doc.text(s, tx, y + h / 2, { baseline: "middle", align });
    if (border) doc.line(x, y + h, x + width, y + h);
    if (newLine) {
      x = 10;
      y += h;
    } else {
      x += width;
    }
  };
  const setXY = (nx, ny) => {
    x = nx;
    y = ny;
  };

  // Letterhead
  doc.setFont("helvetica", "bold");
  doc.setFontSize(20);
  doc.setTextColor(30, 30, 30);
  setXY(10, 10);
  cell(0, 10, text(company, "company"), { newLine: true });
  doc.setFont("helvetica", "italic");
  doc.setFontSize(10);
  doc.setTextColor(100, 100, 100);
  cell(0, 5, text(company, "slogan"), { newLine: true });
  doc.setDrawColor(50, 50, 50);
  doc.setLineWidth(0.5);
  doc.line(10, 40, 200, 40);

  // Sender line, underlined, and the address
  setXY(10, 45);
  doc.setFont("helvetica", "normal");
  doc.setFontSize(8);
  doc.setTextColor(100);
  const sender = `${text(company, "company")} - ${text(company, "street")} ${text(company, "house_number")} - ${text(company, "zip")} ${text(company, "city")}`;
  cell(0, 5, sender, { newLine: true });
  doc.setLineWidth(0.1);
  doc.line(11, 48.5, 11 + doc.getTextWidth(sender), 48.5);
  y += 2;
  doc.setFontSize(11);
  doc.setTextColor(0);
  cell(0, 5, text(customer, "company"), { newLine: true });
  cell(0, 5, `${text(customer, "firstname")} ${text(customer, "lastname")}`.trim(), { newLine: true });
  cell(0, 5, `${text(customer, "street")} ${text(customer, "house_number")}`, { newLine: true });
  cell(0, 5, `${text(customer, "zip")} ${text(customer, "city")}`, { newLine: true });

  // Title and reference rows
  setXY(130, 45);
  doc.setFont("helvetica", "bold");
  doc.setFontSize(16);
  cell(60, 10, "RECHNUNG", { newLine: true, align: "right" });
  const info = (label, value) => {
    x = 130;
    doc.setFont("helvetica", "bold");
    doc.setFontSize(10);
    cell(30, 5, label, { align: "right" });
    doc.setFont("helvetica", "normal");
    cell(30, 5, value, { newLine: true, align: "right" });
  };
  info("Datum:", date(project.date));
  info("Nummer:", text(project, "number"));
  info("Kunden-Nr:", text(customer, "customer_number"));
  info("Bestell-Nr:", text(project, "cust_order_nr"));

  setXY(10, 90);
  cell(0, 10, "Vielen Dank für Ihren Auftrag.", { newLine: true });
  y += 5;

  // Items
  const columns = [
    ["Pos", 15, "center"],
    ["Beschreibung", 85, "left"],
    ["Menge", 20, "center"],
    ["Einzel", 30, "right"],
    ["Gesamt", 40, "right"],
  ];
  doc.setFont("helvetica", "bold");
  doc.setDrawColor(0);
  doc.setLineWidth(0.4);
  columns.forEach(([head, w, align], i) =>
    cell(w, 8, head, { border: true, newLine: i === columns.length - 1, align }),
  );
  doc.setFont("helvetica", "normal");
  doc.setDrawColor(220, 220, 220);
  doc.setLineWidth(0.2);
  content.items.forEach((item, index) => {
    const cells = [String(index + 1), item.name, String(item.qty), amount(item.price), amount(item.total)];
    columns.forEach(([, w, align], i) =>
      cell(w, 8, cells[i], { border: true, newLine: i === columns.length - 1, align }),
    );
  });

  // Totals and notes
  y += 5;
  const total = (h, label, value) => {
    x = 130;
    cell(30, h, label, { align: "right" });
    cell(40, h, value, { newLine: true, align: "right" });
  };
  const discount = (content.subTotal * content.discountPercent) / 100;
  total(6, "Zwischensumme:", amount(content.subTotal));
  doc.setTextColor(200, 0, 0);
  total(6, `Rabatt (${content.discountPercent}%):`, `- ${amount(discount)}`);
  doc.setTextColor(0);
  total(6, "Netto:", amount(content.subTotal - discount));
  total(6, "MwSt 19%:", amount(0.19 * content.netTotal));
  doc.setFont("helvetica", "bold");
  doc.setFontSize(12);
  total(10, "Gesamtbetrag:", amount(content.total));
  y += 10;
  doc.setFont("helvetica", "normal");
  doc.setFontSize(9);
  doc.setTextColor(80);
  doc.text(doc.splitTextToSize("Leistungsdatum entspricht Rechnungsdatum.", 190), 11, y + 2.5, {
    baseline: "middle",
  });
  y += 10;
  doc.setTextColor(0);
  cell(0, 5, "Zahlbar sofort ohne Abzug.", { newLine: true });

  // Footer with the page total
  doc.setFontSize(8);
  doc.setTextColor(128);
  doc.setDrawColor(200, 200, 200);
  doc.line(10, 260, 200, 260);
  const footer = [
    `${text(company, "company")}\nInh: ${text(company, "contact_person")}\n${text(company, "street")} ${text(company, "house_number")}\n${text(company, "zip")} ${text(company, "city")}`,
    `Bank: ${text(company, "bank_name")}\nIBAN: ${text(company, "iban")}\nBIC: ${text(company, "bic")}`,
    `St-Nr: ${text(company, "tax_number")}\nUSt-ID: ${text(company, "vat_id")}`,
  ];
  [10, 75, 140].forEach((fx, i) => {
    doc.splitTextToSize(footer[i], 58).forEach((line, n) => {
      doc.text(line, fx + 1, 265 + 4 * n + 2, { baseline: "middle" });
    });
  });
  doc.setFont("helvetica", "italic");
  doc.text(`Seite ${doc.getNumberOfPages()}/{nb}`, 105, 292, { baseline: "middle", align: "center" });
  doc.putTotalPages("{nb}");
  return doc.output("arraybuffer");
}

const folder = mkdtempSync(join(tmpdir(), "druckkontor-jspdf-"));
const writeReplacing = (target, data) => {
  const temp = join(folder, ".~bench.tmp");
  writeFileSync(temp, data);
  renameSync(temp, target);
};
const renderAndWrite = () => {
  writeReplacing(join(folder, "RE_bench.json"), JSON.stringify(content, null, 4));
  writeReplacing(join(folder, "RE_bench.pdf"), new Uint8Array(render()));
};

// Per call: wall and CPU (user + system of this process) in milliseconds, median of the
// repetitions, each the mean of ITERATIONS calls.
function measure(fn) {
  for (let i = 0; i < WARM_UP; ++i) fn();
  const wall = [];
  const cpu = [];
  for (let r = 0; r < REPETITIONS; ++r) {
    const c0 = process.cpuUsage();
    const t0 = process.hrtime.bigint();
    for (let i = 0; i < ITERATIONS; ++i) fn();
    const t1 = process.hrtime.bigint();
    const c1 = process.cpuUsage(c0);
    wall.push(Number(t1 - t0) / 1e6 / ITERATIONS);
    cpu.push((c1.user + c1.system) / 1e3 / ITERATIONS);
  }
  const median = (v) => v.sort((a, b) => a - b)[Math.floor(v.length / 2)];
  return { wall: median(wall), cpu: median(cpu) };
}

let pdfBytes = 0;
try {
  pdfBytes = render().byteLength;
  const rendering = measure(render);
  const writing = measure(renderAndWrite);
  const ms = (v) => `${v.toFixed(3)} ms`;
  console.log(`jsPDF ${jsPDF.version}, Node ${process.version}, PDF ${pdfBytes} bytes`);
  console.log(`jsPDF render alone:            wall ${ms(rendering.wall)}  CPU ${ms(rendering.cpu)}`);
  console.log(`jsPDF render + write both:     wall ${ms(writing.wall)}  CPU ${ms(writing.cpu)}`);

  if (against) {
    const bench = JSON.parse(readFileSync(against, "utf8"));
    const median = (name) => {
      const row = bench.benchmarks.find(
        (b) => b.run_name === name && (b.aggregate_name === "median" || b.run_type === "iteration"),
      );
      if (!row) return null;
      const scale = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[row.time_unit];
      return { wall: row.real_time * scale, cpu: row.cpu_time * scale };
    };
    const goals = [
      ["BM_RenderPdf/12/real_time", "render alone", 10],
      ["BM_RenderAndWriteBothNoSync/12/real_time", "render + write both, no fsync", 5],
    ];
    console.log();
    console.log("Druckkontor against jsPDF's render + write both (the goals: 1/10 and 1/5):");
    for (const [name, what, factor] of goals) {
      const ours = median(name);
      if (!ours) continue;
      const ratio = writing.wall / ours.wall;
      const cpuRatio = writing.cpu / ours.cpu;
      const met = ratio >= factor;
      console.log(
        `${what.padEnd(31)} wall ${ms(ours.wall)} (${ratio.toFixed(1)} x faster)  ` +
          `CPU ${ms(ours.cpu)} (${cpuRatio.toFixed(1)} x)  goal ${factor} x: ${met ? "met" : "MISSED"}`,
      );
    }
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
