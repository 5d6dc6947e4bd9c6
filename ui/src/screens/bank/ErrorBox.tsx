// The red box in which the bank dialogs show a refused call, as text.
export function ErrorBox({ error }: { error: string | null }) {
  if (error === null) return null;
  return (
    <p role="alert" className="rounded-[6px] border border-red-300 bg-red-50 p-2 text-[12px] text-red-800">
      Error: {error}
    </p>
  );
}
