// The pieces the station detail's tabs share: the head line (the tab's hint, its button at
// the right), the refresh button, the spinner of a load and the note of an empty tab.
import { RefreshCw } from "lucide-react";
import type { ReactNode } from "react";
import { useT } from "../../i18n";
import { Button, Card, Spinner } from "../../components/ui";

export function TabHead({ hint, children }: { hint: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-2">
      <p className="text-sm text-muted-foreground">{hint}</p>
      {children}
    </div>
  );
}

export function RefreshButton({ disabled, onClick }: { disabled: boolean; onClick: () => void }) {
  const t = useT();
  return (
    <Button variant="outline" size="sm" disabled={disabled} onClick={onClick}>
      <RefreshCw /> {t("common.refresh")}
    </Button>
  );
}

export const TabSpinner = () => (
  <div className="flex justify-center p-8">
    <Spinner className="size-6" />
  </div>
);

export const TabNote = ({ children }: { children: ReactNode }) => (
  <Card className="p-6 text-sm text-muted-foreground">{children}</Card>
);
