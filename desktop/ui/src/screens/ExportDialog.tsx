// The sessions of chosen days as a CSV file, with their bills: the server writes the file,
// the page saves it as a download.
import { Download } from "lucide-react";
import { useState } from "react";
import { apiClient } from "../api/client";
import { useT } from "../i18n";
import { runAction } from "../lib/actions";
import { exportPath, exportRange } from "../lib/transactions";
import { toast } from "../stores/toast";
import { FormDialog, Input, Label } from "../components/ui";

// A local day as the date field writes it.
const dayText = (d: Date) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;

// Hands `text` to the browser as a file download named `name`.
function saveFile(name: string, text: string) {
  const url = URL.createObjectURL(new Blob([text], { type: "text/csv;charset=utf-8" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

export function ExportDialog({ open, close }: { open: boolean; close: () => void }) {
  const t = useT();
  const today = new Date();
  const [first, setFirst] = useState(() =>
    dayText(new Date(today.getFullYear(), today.getMonth(), today.getDate() - 29)),
  );
  const [last, setLast] = useState(() => dayText(today));
  const [busy, setBusy] = useState(false);
  const range = exportRange(first, last);
  const download = async () => {
    if (range === null) return;
    const name = `transactions-${first}-${last}.csv`;
    await runAction(
      setBusy,
      () => apiClient.get<unknown>(exportPath(range)),
      (body) => {
        saveFile(name, typeof body === "string" ? body : "");
        toast.success(t("transactions.export_done", { name }));
        close();
      },
      t("common.error"),
    );
  };
  return (
    <FormDialog
      open={open}
      onClose={close}
      title={t("transactions.export_title")}
      description={t("transactions.export_desc")}
      onSubmit={() => void download()}
      canSubmit={!busy && range !== null}
      submitLabel={
        <>
          <Download /> {t("transactions.export_download")}
        </>
      }
      submitProps={{ "data-export-download": true }}
    >
      <div className="grid grid-cols-2 gap-4">
        <div className="flex flex-col gap-2">
          <Label htmlFor="export-from">{t("transactions.export_from")}</Label>
          <Input id="export-from" type="date" value={first} onChange={(e) => setFirst(e.target.value)} />
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor="export-to">{t("transactions.export_to")}</Label>
          <Input id="export-to" type="date" value={last} onChange={(e) => setLast(e.target.value)} />
        </div>
      </div>
      {range === null && (
        <p className="text-xs text-destructive" role="alert" data-export-problem>
          {t("transactions.export_range")}
        </p>
      )}
    </FormDialog>
  );
}
