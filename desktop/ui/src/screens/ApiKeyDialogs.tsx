import { Check, Copy } from "lucide-react";
import { useEffect, useState } from "react";
import { apiClient, unwrapResponse } from "../api/client";
import type { ApiKeyResponse, CreatedApiKeyResponse } from "../api/records";
import { useT } from "../i18n";
import { createKeyBody, kApiKeyScopes, kCopiedMs, kEmptyKeyForm, toggleScope, type ApiKeyForm } from "../lib/apiKeys";
import { Button, Dialog, FormDialog, Input, Label } from "../components/ui";

// The new key's form: its name, its days to expiry and its scopes. Saved, the server's
// answer gives the whole key, shown once by `created`; the form is cleared for the next.
// A cancelled form keeps what was typed.
export function CreateKeyDialog({
  open,
  close,
  created,
}: {
  open: boolean;
  close: () => void;
  created: (key: string) => void;
}) {
  const t = useT();
  const [form, setForm] = useState<ApiKeyForm>(kEmptyKeyForm);
  const [creating, setCreating] = useState(false);

  const create = async () => {
    if (form.name === "") return;
    setCreating(true);
    try {
      const answer = unwrapResponse<CreatedApiKeyResponse | null>(
        await apiClient.post("/api/v1/api-keys", createKeyBody(form)),
      );
      created(answer?.key ?? "");
      setForm(kEmptyKeyForm);
    } catch (error) {
      console.error("Failed to create API key:", error);
    } finally {
      setCreating(false);
    }
  };

  return (
    <FormDialog
      open={open}
      onClose={close}
      title={t("api_keys.create")}
      description={t("api_keys.create_desc")}
      onSubmit={() => void create()}
      canSubmit={!creating && form.name !== ""}
      submitLabel={t("common.save")}
    >
      <div className="flex flex-col gap-2">
        <Label htmlFor="key-name">{t("api_keys.name")}</Label>
        <Input
          id="key-name"
          placeholder={t("api_keys.name")}
          value={form.name}
          onChange={(e) => setForm({ ...form, name: e.target.value })}
        />
      </div>
      <div className="flex flex-col gap-2">
        <Label htmlFor="key-days">{t("api_keys.expires_days")}</Label>
        <Input
          id="key-days"
          type="number"
          placeholder={t("api_keys.expires_days")}
          value={form.expires_in_days ?? ""}
          onChange={(e) => setForm({ ...form, expires_in_days: e.target.value === "" ? null : Number(e.target.value) })}
        />
      </div>
      <fieldset className="flex min-w-0 flex-col gap-2">
        <legend className="mb-2 text-sm font-medium">{t("api_keys.scopes")}</legend>
        <div className="grid grid-cols-2 gap-2">
          {kApiKeyScopes.map((scope) => (
            <label key={scope} className="flex items-center gap-2 text-xs">
              <input
                type="checkbox"
                data-scope={scope}
                checked={form.scopes.includes(scope)}
                onChange={(e) => setForm({ ...form, scopes: toggleScope(form.scopes, scope, e.target.checked) })}
              />
              <span className="font-mono">{scope}</span>
            </label>
          ))}
        </div>
      </fieldset>
    </FormDialog>
  );
}

// The whole new key, once, with its copy button (a check mark for a while after a copy).
export function CreatedKeyDialog({
  open,
  close,
  createdKey,
}: {
  open: boolean;
  close: () => void;
  createdKey: string | null;
}) {
  const t = useT();
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), kCopiedMs);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(createdKey ?? "");
      setCopied(true);
    } catch (error) {
      console.error("Failed to copy the API key:", error);
    }
  };

  return (
    <Dialog
      open={open}
      onClose={close}
      title={t("api_keys.key_created")}
      description={t("api_keys.key_created_desc")}
      footer={
        <Button variant="outline" onClick={close}>
          {t("common.close")}
        </Button>
      }
    >
      <div className="flex items-center gap-2">
        <code className="flex-1 rounded-md bg-muted p-3 font-mono text-xs break-all" data-testid="created-key">
          {createdKey}
        </code>
        <Button variant="ghost" size="icon" aria-label={t("common.copy")} data-copy onClick={() => void copy()}>
          {copied ? <Check className="text-green-600" data-copied /> : <Copy />}
        </Button>
      </div>
    </Dialog>
  );
}

// The revocation's question; revoked, `done` reloads the list.
export function RevokeKeyDialog({
  revoking,
  close,
  done,
}: {
  revoking: ApiKeyResponse | null;
  close: () => void;
  done: () => void;
}) {
  const t = useT();
  const revoke = async () => {
    if (!revoking) return;
    try {
      await apiClient.delete(`/api/v1/api-keys/${encodeURIComponent(revoking.id)}`);
      close();
      done();
    } catch (error) {
      console.error("Failed to revoke API key:", error);
    }
  };
  return (
    <Dialog
      open={revoking !== null}
      onClose={close}
      title={t("api_keys.revoke")}
      description={t("api_keys.revoke_confirm", { name: revoking?.name ?? "" })}
      footer={
        <>
          <Button variant="outline" onClick={close}>
            {t("common.cancel")}
          </Button>
          <Button variant="destructive" onClick={() => void revoke()}>
            {t("api_keys.revoke")}
          </Button>
        </>
      }
    />
  );
}
