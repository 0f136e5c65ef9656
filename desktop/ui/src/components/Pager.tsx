import { ChevronLeft, ChevronRight } from "lucide-react";
import { useT } from "../i18n";
import { Button } from "./ui";

// The page switch of a paged list: the count of items at the left (when given) and the
// arrows around the page counter at the right; `centred` is the small form of the station
// tabs (arrows as text, counter in the middle, no count).
export function Pager({ total, page, pages, setPage, infoKey = "common.page_info", centred = false }: {
  total?: number; page: number; pages: number; setPage: (p: number) => void; infoKey?: string; centred?: boolean;
}) {
  const t = useT();
  const info = t(infoKey, { page, pages });
  if (centred) {
    return (
      <div className="flex items-center justify-center gap-3 text-sm" data-testid="pager">
        <Button variant="outline" size="sm" aria-label="previous" disabled={page <= 1} onClick={() => setPage(page - 1)}>←</Button>
        <span>{info}</span>
        <Button variant="outline" size="sm" aria-label="next" disabled={page >= pages} onClick={() => setPage(page + 1)}>→</Button>
      </div>
    );
  }
  return (
    <div className="flex items-center justify-between text-sm" data-testid="pager">
      <span className="text-muted-foreground">{total !== undefined ? t("common.total_items", { count: total }) : ""}</span>
      <div className="flex items-center gap-2">
        <Button variant="outline" size="icon" aria-label="previous" disabled={page <= 1} onClick={() => setPage(page - 1)}>
          <ChevronLeft />
        </Button>
        <span>{info}</span>
        <Button variant="outline" size="icon" aria-label="next" disabled={page >= pages} onClick={() => setPage(page + 1)}>
          <ChevronRight />
        </Button>
      </div>
    </div>
  );
}
