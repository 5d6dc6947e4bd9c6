import { describe, expect, it } from "vitest";
import { canSubmitOfx, heldAcctType, initialOfxFields, newConnectionPayload, updateConnectionPayload, type OfxFields } from "./ofxForm";

const filled: OfxFields = { accountId: 3, url: " https://bank/ofx ", org: "B", fid: "1", bankId: "011", acctType: "CHECKING", acctId: "99", username: " me ", password: " pw " };

describe("the OFX form", () => {
  it("starts a card account on a line of credit and holds it there", () => {
    expect(initialOfxFields(null, [{ id: 3, accountType: "credit_card" }]).acctType).toBe("CREDITLINE");
    expect(heldAcctType("MONEYMRKT", true, "credit_card")).toBe("CREDITLINE");
    expect(heldAcctType("MONEYMRKT", false, "credit_card")).toBe("MONEYMRKT");
    expect(heldAcctType("SAVINGS", true, "checking")).toBe("SAVINGS");
  });

  it.each([
    [{}, true, true],
    [{ bankId: "" }, true, false],
    [{ bankId: "", acctType: "CREDITLINE" }, true, true],
    [{ password: "" }, true, false],
    [{ username: "  " }, true, false],
    [{ accountId: null }, true, false],
    [{ fid: " " }, false, false],
    [{ bankId: "", acctId: "", username: "", password: "" }, false, true],
  ] as const)("%j (new %s) may be sent: %s", (change, isNew, expected) => {
    expect(canSubmitOfx({ ...filled, ...change }, isNew, false)).toBe(expected);
  });

  it("sends the password as typed and trims the rest", () => {
    expect(newConnectionPayload(filled)).toEqual({
      accountId: 3,
      provider: "ofx_direct",
      ofxUrl: "https://bank/ofx",
      ofxOrg: "B",
      ofxFid: "1",
      ofxBankId: "011",
      ofxAcctId: "99",
      ofxAcctType: "CHECKING",
      ofxUsername: "me",
      ofxPassword: " pw ",
    });
  });

  it("leaves blank secrets out of an update so the stored ones stay", () => {
    const p = updateConnectionPayload(7, { ...filled, acctId: "", username: "", password: "" });
    expect(p).toEqual({ id: 7, provider: "ofx_direct", ofxUrl: "https://bank/ofx", ofxOrg: "B", ofxFid: "1", ofxBankId: "011", ofxAcctType: "CHECKING" });
  });
});
