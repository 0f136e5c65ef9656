import { useState, type ReactNode } from "react";
import { useT } from "../i18n";
import { runAction } from "../lib/actions";
import { toast } from "../stores/toast";
import { ConfirmDialog } from "./ui";

// The question before a request that cannot be undone (a deletion, a forced stop): the
// confirm button sends it and shows the loading text while it is under way. Answered: the
// `success` toast, then `close` and `done`; refused: the server's text in the error toast,
// the question left open.
export function ConfirmAction({
  open,
  close,
  title,
  description,
  label,
  send,
  success,
  done,
}: {
  open: boolean;
  close: () => void;
  title: string;
  description: string;
  label: ReactNode;
  send: () => Promise<unknown>;
  success: string;
  done: () => void;
}) {
  const t = useT();
  const [busy, setBusy] = useState(false);
  const confirm = () =>
    runAction(
      setBusy,
      send,
      () => {
        toast.success(success);
        close();
        done();
      },
      t("common.error"),
    );
  return (
    <ConfirmDialog
      open={open}
      onClose={close}
      title={title}
      description={description}
      disabled={busy}
      onConfirm={() => void confirm()}
    >
      {busy ? t("common.loading") : label}
    </ConfirmDialog>
  );
}
