// Loads kelvo's NDJSON of the sample log into DuckDB the way the README's
// recipes do (one file, then a directory of files) and checks what DuckDB
// sees: the rows per message, and a 32-bit float that reads back exactly.
// Usage: node ndjson_duckdb_test.mjs KELVO SAMPLE_LOG
// Exits 77 (skipped) when the DuckDB package is not installed here.
import { execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [kelvo, sampleLog] = process.argv.slice(2);
if (!kelvo || !sampleLog) {
  console.error("usage: node ndjson_duckdb_test.mjs KELVO SAMPLE_LOG");
  process.exit(2);
}

let duckdb;
try {
  duckdb = await import("@duckdb/node-api");
} catch (e) {
  console.log(`SKIP: the DuckDB package is not installed (run scripts/install-deps.sh): ${e.message}`);
  process.exit(77);
}

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) failures++;
}

// The float32 PARAM_VALUE.param_value of the parameter `id`, read from the
// log's own bytes: records are an 8-byte time and one MAVLink frame.
function paramValueInLog(bytes, id) {
  for (let at = 0; at + 8 < bytes.length; ) {
    const frame = at + 8;
    const v2 = bytes[frame] === 0xfd;
    const len = bytes[frame + 1];
    const head = v2 ? 10 : 6;
    const msgId = v2 ? bytes[frame + 7] | (bytes[frame + 8] << 8) | (bytes[frame + 9] << 16)
                     : bytes[frame + 5];
    const signed = v2 && (bytes[frame + 2] & 1) !== 0;
    // Version 2 payloads lose trailing zeros on the wire; put them back.
    const payload = new Uint8Array(25);
    payload.set(bytes.subarray(frame + head, frame + head + Math.min(len, 25)));
    if (msgId === 22) {
      const name = Buffer.from(payload.subarray(8, 24)).toString("latin1").replace(/\0.*$/, "");
      if (name === id) return new DataView(payload.buffer).getFloat32(0, true);
    }
    at = frame + head + len + 2 + (signed ? 13 : 0);
  }
  return undefined;
}

const work = mkdtempSync(join(tmpdir(), "kelvo-duckdb-"));
try {
  const file = join(work, "sample.ndjson");
  const text = execFileSync(kelvo, ["--unix", sampleLog], { maxBuffer: 1 << 28 });
  writeFileSync(file, text);
  const lines = text.toString().trimEnd().split("\n").map((l) => JSON.parse(l));
  const want = new Map();
  for (const l of lines) want.set(l._type, (want.get(l._type) ?? 0) + 1);

  // A fleet: one file per system id, as `xargs -P` would write them.
  const fleet = join(work, "fleet");
  mkdirSync(fleet);
  for (const sys of [1, 2, 255]) {
    writeFileSync(join(fleet, `sys${sys}.ndjson`),
                  execFileSync(kelvo, ["--unix", "-f", `s=${sys}`, sampleLog]));
  }

  const db = await duckdb.DuckDBInstance.create(":memory:");
  const con = await db.connect();
  const rows = async (sql) => (await con.runAndReadAll(sql)).getRowObjects();

  const perType = await rows(
    `SELECT _type, count(*)::INTEGER AS n FROM read_json('${file}') GROUP BY _type`);
  const got = new Map(perType.map((r) => [r._type, r.n]));
  check(got.size === want.size && [...want].every(([t, n]) => got.get(t) === n),
        `rows per message: ${JSON.stringify(Object.fromEntries(got))}`);
  check(lines.length > 0 && [...got.values()].reduce((a, b) => a + b, 0) === lines.length,
        `${lines.length} rows in all`);

  const fleetRows = await rows(
    `SELECT count(*)::INTEGER AS n, count(DISTINCT filename)::INTEGER AS files
       FROM read_json('${fleet}/*.ndjson', union_by_name = true, filename = true)`);
  check(fleetRows[0].n === lines.length && fleetRows[0].files === 3,
        `directory of files: ${fleetRows[0].n} rows from ${fleetRows[0].files} files`);

  // The float32 0.135 is written as its shortest text, so DuckDB's double is
  // exactly 0.135 and narrows back to the very bits in the log.
  const bits = paramValueInLog(readFileSync(sampleLog), "ATC_RAT_RLL_P");
  const param = await rows(
    `SELECT param_value FROM read_json('${file}') WHERE param_id = 'ATC_RAT_RLL_P'`);
  check(bits !== undefined && param.length === 1 && param[0].param_value === 0.135 &&
          Math.fround(param[0].param_value) === bits,
        `32-bit float: log ${bits}, DuckDB ${param.length ? param[0].param_value : "no row"}`);

  // Times as numbers with --unix: "1745123456.789456s" less its "s".
  const times = await rows(
    `SELECT min(rtrim(ts, 's')::DOUBLE) AS first FROM read_json('${file}')`);
  check(times[0].first > 1e9, `--unix times as numbers: first ${times[0].first}`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
console.log(failures === 0 ? "all checks passed" : `${failures} checks failed`);
process.exit(failures === 0 ? 0 : 1);
