import { ChevronLeft, ChevronRight } from "lucide-react";
import type { ReactNode } from "react";
import { useT, type TextKey } from "../i18n";
import { Button, cn } from "./ui";

// The page switch of a paged list: the count of items at the left and the arrows around
// the page counter at the right; without a count, the page counter stands at the left and
// the arrows alone at the right. `centred` is the small form of the station tabs (arrows as
// text, counter in the middle, no count); `className` places it (a card's foot).
export function Pager({
  total,
  page,
  pages,
  setPage,
  infoKey = "common.page_info",
  centred = false,
  className,
}: {
  total?: number;
  page: number;
  pages: number;
  setPage: (p: number) => void;
  infoKey?: TextKey;
  centred?: boolean;
  className?: string;
}) {
  const t = useT();
  const info = t(infoKey, { page, pages });
  const arrow = (next: boolean, size: "sm" | "icon", icon: ReactNode) => (
    <Button
      variant="outline"
      size={size}
      aria-label={t(next ? "common.next_page" : "common.previous_page")}
      data-page-step={next ? "next" : "previous"}
      disabled={next ? page >= pages : page <= 1}
      onClick={() => setPage(next ? page + 1 : page - 1)}
    >
      {icon}
    </Button>
  );
  if (centred) {
    return (
      <div className="flex items-center justify-center gap-3 text-sm" data-testid="pager">
        {arrow(false, "sm", "←")}
        <span>{info}</span>
        {arrow(true, "sm", "→")}
      </div>
    );
  }
  return (
    <div className={cn("flex items-center justify-between text-sm", className)} data-testid="pager">
      <span className="text-muted-foreground">
        {total !== undefined ? t("common.total_items", { count: total }) : info}
      </span>
      <div className="flex items-center gap-2">
        {arrow(false, "icon", <ChevronLeft />)}
        {total !== undefined && <span>{info}</span>}
        {arrow(true, "icon", <ChevronRight />)}
      </div>
    </div>
  );
}
