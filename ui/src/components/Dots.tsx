/** The three bouncing dots after a text that says something is under way; hidden from screen readers. */
export function Dots() {
  return (
    <span className="dots" aria-hidden="true">
      <span>.</span>
      <span>.</span>
      <span>.</span>
    </span>
  );
}
