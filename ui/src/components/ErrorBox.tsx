// The red box in which a screen shows a refused call or a failed step, as the text it was given.
export function ErrorBox({ text }: { text: string | null | undefined }) {
  if (!text) return null;
  return (
    <div role="alert" data-testid="error-box" className="mt-3 whitespace-pre-line break-words rounded-[6px] border border-red-300 bg-red-50 px-3 py-2 text-[13px] text-red-800">
      {text}
    </div>
  );
}
