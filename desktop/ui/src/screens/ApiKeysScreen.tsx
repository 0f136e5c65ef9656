import { Check, Copy, KeyRound, Plus, Trash2 } from "lucide-react";
import { useCallback, useRef, useState } from "react";
import { apiClient, ensureApiAddress, unwrapResponse } from "../api/client";
import { useT } from "../i18n";
import {
  createKeyBody,
  kApiKeyScopes,
  kApiKeysPageSize,
  kCopiedMs,
  kEmptyKeyForm,
  kKeyStateBadges,
  keyState,
  localDate,
  matchKeys,
  scopeBadges,
  toggleScope,
  type ApiKeyForm,
  type ApiKeyRow,
} from "../lib/apiKeys";
import { pageCount, pageOf } from "../lib/chargePoints";
import { useLoadOnServerStart, useLoadWhileShown } from "../lib/live";
import { useServerUnavailable } from "../stores/server";
import { Cut, EmptyCard, LoadingLine, SearchField, ServerStoppedCard, TableCard, kActionsCell } from "../components/lists";
import { Badge, Button, Dialog, Input, Label } from "../components/ui";
import { Pager } from "../components/Pager";

export function ApiKeysScreen() {
  const t = useT();
  const [keys, setKeys] = useState<ApiKeyRow[]>([]);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(1);
  const [creatingOpen, setCreatingOpen] = useState(false);
  const [keyOpen, setKeyOpen] = useState(false);
  const [revoking, setRevoking] = useState<ApiKeyRow | null>(null);
  const [createdKey, setCreatedKey] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [creating, setCreating] = useState(false);
  const [form, setForm] = useState<ApiKeyForm>(kEmptyKeyForm);
  const live = useRef(true);

  const load = useCallback(async () => {
    try {
      const server = await ensureApiAddress();
      if (!server || server.running !== true) return;
      const list = unwrapResponse<unknown>(await apiClient.get("/api/v1/api-keys"));
      if (live.current) setKeys(Array.isArray(list) ? (list as ApiKeyRow[]) : []);
    } catch (error) {
      console.error("Failed to load API keys:", error);
    } finally {
      if (live.current) setLoading(false);
    }
  }, []);

  useLoadWhileShown(live, load);
  useLoadOnServerStart(load);
  const stopped = useServerUnavailable();

  const create = async () => {
    if (form.name === "") return;
    setCreating(true);
    try {
      const created = unwrapResponse<{ key?: string }>(await apiClient.post("/api/v1/api-keys", createKeyBody(form)));
      setCreatedKey(created?.key ?? "");
      setCreatingOpen(false);
      setKeyOpen(true);
      setForm(kEmptyKeyForm);
      void load();
    } catch (error) {
      console.error("Failed to create API key:", error);
    } finally {
      setCreating(false);
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(createdKey ?? "");
      setCopied(true);
      setTimeout(() => live.current && setCopied(false), kCopiedMs);
    } catch (error) {
      console.error("Failed to copy the API key:", error);
    }
  };

  const revoke = async () => {
    if (!revoking) return;
    try {
      await apiClient.delete(`/api/v1/api-keys/${encodeURIComponent(revoking.id)}`);
      setRevoking(null);
      void load();
    } catch (error) {
      console.error("Failed to revoke API key:", error);
    }
  };

  const now = Date.now();
  const matches = matchKeys(keys, search);
  const pages = pageCount(matches.length, kApiKeysPageSize);
  const shown = pageOf(matches, page, kApiKeysPageSize);

  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">{t("api_keys.title")}</h1>
          <p className="text-sm text-muted-foreground">{t("api_keys.description")}</p>
        </div>
        <Button size="sm" onClick={() => setCreatingOpen(true)}><Plus /> {t("api_keys.create")}</Button>
      </div>
      <SearchField placeholder={t("api_keys.search_placeholder")} value={search} onChange={(text) => { setSearch(text); setPage(1); }} />
      {stopped && <ServerStoppedCard />}
      {loading ? (
        <LoadingLine />
      ) : shown.length === 0 ? (
        !stopped && <EmptyCard icon={KeyRound} title={t("api_keys.no_keys")} hint={t("api_keys.no_keys_hint")} />
      ) : (
        <TableCard
          columns={[
            t("api_keys.name"), t("api_keys.prefix_col"), t("api_keys.scopes"), t("api_keys.status"), t("api_keys.created"),
            t("api_keys.expires"), t("api_keys.last_used"), { label: t("api_keys.actions"), className: `text-right ${kActionsCell}` },
          ]}
        >
          {shown.map((key) => {
            const badges = scopeBadges(key.scopes);
            const state = kKeyStateBadges[keyState(key, now)];
            return (
              <tr key={key.id} className="border-b last:border-0" data-key={key.name}>
                <td className="p-3 font-medium"><Cut text={key.name} className="max-w-40" /></td>
                <td className="p-3 font-mono text-xs">{key.prefix}</td>
                <td className="p-3">
                  <span className="flex flex-wrap gap-1">
                    {badges.shown.map((s) => <Badge key={s} variant="outline">{s}</Badge>)}
                    {badges.more > 0 && <Badge variant="secondary">{`+${badges.more}`}</Badge>}
                  </span>
                </td>
                <td className="p-3">
                  <Badge variant={state.variant}>{t(state.text)}</Badge>
                </td>
                <td className="p-3">{localDate(key.created_at)}</td>
                <td className="p-3">{localDate(key.expires_at)}</td>
                <td className="p-3">{localDate(key.last_used_at)}</td>
                <td className={`p-3 text-right ${kActionsCell}`}>
                  {key.is_active && (
                    <Button variant="ghost" size="icon" className="text-destructive" aria-label={t("api_keys.revoke")} onClick={() => setRevoking(key)}>
                      <Trash2 />
                    </Button>
                  )}
                </td>
              </tr>
            );
          })}
        </TableCard>
      )}
      {!loading && pages > 1 && <Pager total={matches.length} page={page} pages={pages} setPage={setPage} />}
      <Dialog
        open={creatingOpen}
        onClose={() => setCreatingOpen(false)}
        title={t("api_keys.create")}
        description={t("api_keys.create_desc")}
        footer={
          <>
            <Button variant="outline" onClick={() => setCreatingOpen(false)}>{t("common.cancel")}</Button>
            <Button disabled={creating || form.name === ""} onClick={() => void create()}>{t("common.save")}</Button>
          </>
        }
      >
        <div className="flex flex-col gap-2">
          <Label htmlFor="key-name">{t("api_keys.name")}</Label>
          <Input id="key-name" placeholder={t("api_keys.name")} value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor="key-days">{t("api_keys.expires_days")}</Label>
          <Input id="key-days" type="number" placeholder={t("api_keys.expires_days")} value={form.expires_in_days ?? ""}
            onChange={(e) => setForm({ ...form, expires_in_days: e.target.value === "" ? null : Number(e.target.value) })} />
        </div>
        <fieldset className="flex min-w-0 flex-col gap-2">
          <legend className="mb-2 text-sm font-medium">{t("api_keys.scopes")}</legend>
          <div className="grid grid-cols-2 gap-2">
            {kApiKeyScopes.map((scope) => (
              <label key={scope} className="flex items-center gap-2 text-xs">
                <input type="checkbox" data-scope={scope} checked={form.scopes.includes(scope)}
                  onChange={(e) => setForm({ ...form, scopes: toggleScope(form.scopes, scope, e.target.checked) })} />
                <span className="font-mono">{scope}</span>
              </label>
            ))}
          </div>
        </fieldset>
      </Dialog>
      <Dialog
        open={keyOpen}
        onClose={() => setKeyOpen(false)}
        title={t("api_keys.key_created")}
        description={t("api_keys.key_created_desc")}
        footer={<Button variant="outline" onClick={() => setKeyOpen(false)}>{t("common.close")}</Button>}
      >
        <div className="flex items-center gap-2">
          <code className="flex-1 rounded-md bg-muted p-3 font-mono text-xs break-all" data-testid="created-key">{createdKey}</code>
          <Button variant="ghost" size="icon" aria-label="copy" onClick={() => void copy()}>
            {copied ? <Check className="text-green-600" data-copied /> : <Copy />}
          </Button>
        </div>
      </Dialog>
      <Dialog
        open={revoking !== null}
        onClose={() => setRevoking(null)}
        title={t("api_keys.revoke")}
        description={t("api_keys.revoke_confirm", { name: revoking?.name ?? "" })}
        footer={
          <>
            <Button variant="outline" onClick={() => setRevoking(null)}>{t("common.cancel")}</Button>
            <Button variant="destructive" onClick={() => void revoke()}>{t("api_keys.revoke")}</Button>
          </>
        }
      />
    </div>
  );
}
