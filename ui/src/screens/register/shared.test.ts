import { describe, expect, it } from "vitest";
import type { PayeeSuggestion } from "../../components/pickers";
import { emptyForm } from "./form";
import { formWithSuggestion, type FillMemory } from "./shared";

const grocer = { payee: "Grocer", lastMemo: "weekly", categoryId: 5 } as PayeeSuggestion;
const bakery = { payee: "Bakery", lastMemo: "bread", categoryId: 9 } as PayeeSuggestion;

describe("formWithSuggestion", () => {
  it("fills an empty memo and category, and replaces only its own earlier fill", () => {
    const filled: FillMemory = {};
    const once = formWithSuggestion(emptyForm("2026-03-10"), grocer, filled, true);
    expect([once.memo, once.categoryId]).toEqual(["weekly", 5]);
    const again = formWithSuggestion(once, bakery, filled, true);
    expect([again.memo, again.categoryId]).toEqual(["bread", 9]);
  });

  it("keeps what the person typed or chose", () => {
    const typed = { ...emptyForm("2026-03-10"), memo: "my note", categoryId: 3 };
    const out = formWithSuggestion(typed, grocer, {}, true);
    expect([out.memo, out.categoryId]).toEqual(["my note", 3]);
  });

  it.each([
    ["the editor allows no category", false, null],
    ["a transfer target is chosen", true, 4],
  ])("leaves the category alone when %s", (_case, fillable, transferToId) => {
    const f = { ...emptyForm("2026-03-10"), transferToId };
    const out = formWithSuggestion(f, grocer, {}, fillable);
    expect([out.memo, out.categoryId, out.transferToId]).toEqual(["weekly", null, transferToId]);
  });
});
