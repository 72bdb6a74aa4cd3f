/** A page's name as its level-1 heading. */
export function PageHeader({ title }: { title: string }) {
  return (
    <div className="page-title">
      <h1>{title}</h1>
    </div>
  );
}
