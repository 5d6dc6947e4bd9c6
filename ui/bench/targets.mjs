#!/usr/bin/env node
// The end of `make bench`: every target's line that the benchmarks wrote into the files named
// ("<name> <ratio> target <target> met|MISSED", the native benchmarks' and the pages' alike),
// then "all targets met" or the cases that missed. Exits with 1 on a miss or when no target
// was reported at all.
import { existsSync, readFileSync } from "node:fs";

const LINE = /^\s+(\S.*?)\s+(-?[\d.]+|-?nan|NaN|-?inf|-?Infinity)\s+target\s+([\d.]+)\s+(met|MISSED)\s*$/;
const FAILED = /^\s+(\S.*?)\s+failed: /;
const lines = [];
const missed = [];
for (const file of process.argv.slice(2)) {
  if (!existsSync(file)) {
    lines.push(`  ${file.padEnd(48)} failed: no results`);
    missed.push(file);
    continue;
  }
  for (const l of readFileSync(file, "utf8").split("\n")) {
    const m = LINE.exec(l) ?? FAILED.exec(l);
    if (!m) continue;
    lines.push(l.trimEnd());
    if (m.length === 2 || m[4] === "MISSED") missed.push(m[1]);
  }
}
console.log("\nEvery ratio against its target:");
for (const l of lines) console.log(l);
if (lines.length === 0) console.log("no target was reported");
console.log(missed.length ? `targets missed (${missed.length}): ${missed.join(", ")}` : lines.length ? "all targets met" : "targets missed: all");
if (missed.length || lines.length === 0) process.exitCode = 1;
