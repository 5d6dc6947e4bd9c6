/** The retention field as sent: its whole number, or 14 when it holds none (a typed 0 stays 0). */
export function retentionToSend(text: string): number {
  const n = parseInt(text.trim(), 10);
  return Number.isNaN(n) ? 14 : n;
}

export function formatBackupSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(2)} MB`;
}
