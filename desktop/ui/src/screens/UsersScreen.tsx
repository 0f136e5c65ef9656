// The administrators' screen of the accounts: the list, a new account, a role, active or
// not. The server keeps one active administrator at least and refuses a change that would
// leave none; the page tells the operator the server's own words and keeps the row as stored.
import { Plus, UserRound } from "lucide-react";
import { useState } from "react";
import { apiClient } from "../api/client";
import { fetchUsers, kUsersPageSize, type UserDto } from "../api/records";
import { useT } from "../i18n";
import { runAction } from "../lib/actions";
import { pageCount } from "../lib/chargePoints";
import { formatDateTime } from "../lib/format";
import { useResource } from "../lib/resource";
import { roleName } from "../lib/statusNames";
import { useAuthStore } from "../stores/auth";
import { toast } from "../stores/toast";
import { Cut, EmptyCard, LoadNotes, LoadingLine, TableCard, answeredEmpty, kActionsCell } from "../components/lists";
import { Pager } from "../components/Pager";
import { Badge, Button, Card, FormDialog, Input, Label, Select } from "../components/ui";

export const kRoles = ["admin", "operator", "viewer"] as const;

export function UsersScreen() {
  const t = useT();
  const me = useAuthStore((s) => s.user);
  const [page, setPage] = useState(1);
  const [creating, setCreating] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const admin = me?.role === "admin";
  const resource = useResource(() => fetchUsers(page), [page], {
    initial: { items: [] as UserDto[], total: 0 },
    what: "users",
    skip: !admin,
  });
  const { data, loading, reload } = resource;
  if (!admin) return <Card className="p-6 text-sm text-muted-foreground">{t("users.admins_only")}</Card>;

  const change = (user: UserDto, body: { role?: string; is_active?: boolean }) =>
    runAction(
      (on) => setBusy(on ? user.id : null),
      () => apiClient.put(`/api/v1/users/${encodeURIComponent(user.id)}`, body),
      () => toast.success(t("users.updated")),
      t("common.error"),
    ).finally(() => void reload());
  const pages = pageCount(data.total, kUsersPageSize);

  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">{t("users.title")}</h1>
          <p className="text-sm text-muted-foreground">{t("users.description")}</p>
        </div>
        <Button size="sm" onClick={() => setCreating(true)} data-create-user>
          <Plus /> {t("users.create")}
        </Button>
      </div>
      <LoadNotes resource={resource} what={t("users.title")} />
      {loading ? (
        <LoadingLine />
      ) : data.items.length === 0 ? (
        answeredEmpty(resource) && <EmptyCard icon={UserRound} title={t("users.no_users")} />
      ) : (
        <TableCard
          stale={resource.stale}
          columns={[
            t("users.username"),
            t("users.email"),
            t("users.role"),
            t("users.state"),
            t("users.last_login"),
            { label: t("users.actions"), className: `text-right ${kActionsCell}` },
          ]}
        >
          {data.items.map((user) => {
            const active = user.is_active !== false;
            return (
              <tr key={user.id} className="border-b last:border-0" data-user={user.username}>
                <td className="p-3 font-medium">
                  <span className="inline-flex items-center gap-1">
                    <Cut text={user.username} className="max-w-40" />
                    {user.username === me?.username && (
                      <span className="text-xs text-muted-foreground">{`(${t("users.you")})`}</span>
                    )}
                  </span>
                </td>
                <td className="p-3">
                  <Cut text={user.email || "—"} className="max-w-48" />
                </td>
                <td className="p-3">
                  <Select
                    className="w-auto"
                    aria-label={t("users.role_of", { name: user.username })}
                    value={user.role}
                    disabled={busy === user.id}
                    data-user-role={user.username}
                    onChange={(e) => void change(user, { role: e.target.value })}
                  >
                    {kRoles.map((role) => (
                      <option key={role} value={role}>
                        {roleName(role, t)}
                      </option>
                    ))}
                  </Select>
                </td>
                <td className="p-3">
                  <Badge variant={active ? "default" : "outline"}>
                    {t(active ? "users.active" : "users.inactive")}
                  </Badge>
                </td>
                <td className="p-3">{formatDateTime(user.last_login_at)}</td>
                <td className={`p-3 text-right ${kActionsCell}`}>
                  <Button
                    variant="outline"
                    size="sm"
                    disabled={busy === user.id}
                    data-user-toggle={user.username}
                    onClick={() => void change(user, { is_active: !active })}
                  >
                    {t(active ? "users.deactivate" : "users.activate")}
                  </Button>
                </td>
              </tr>
            );
          })}
        </TableCard>
      )}
      {!loading && pages > 1 && <Pager total={data.total} page={page} pages={pages} setPage={setPage} />}
      {creating && (
        <CreateUserDialog
          close={() => setCreating(false)}
          done={() => {
            setCreating(false);
            void reload();
          }}
        />
      )}
    </div>
  );
}

function CreateUserDialog({ close, done }: { close: () => void; done: () => void }) {
  const t = useT();
  const [form, setForm] = useState({ username: "", email: "", password: "", role: "operator" });
  const [busy, setBusy] = useState(false);
  const ready = form.username.trim() !== "" && form.email.trim() !== "" && form.password !== "";
  const save = () =>
    runAction(
      setBusy,
      () => apiClient.post("/api/v1/users", { ...form, username: form.username.trim(), email: form.email.trim() }),
      () => {
        toast.success(t("users.created"));
        done();
      },
      t("common.error"),
    );
  const field = (name: "username" | "email" | "password", type = "text") => (
    <div className="flex flex-col gap-2">
      <Label htmlFor={`user-${name}`}>{t(`users.${name}`)}</Label>
      <Input
        id={`user-${name}`}
        type={type}
        autoComplete={name === "password" ? "new-password" : "off"}
        value={form[name]}
        onChange={(e) => setForm({ ...form, [name]: e.target.value })}
      />
    </div>
  );
  return (
    <FormDialog
      open
      onClose={close}
      title={t("users.create")}
      description={t("users.create_desc")}
      onSubmit={() => void save()}
      canSubmit={!busy && ready}
      submitLabel={busy ? t("common.saving") : t("common.save")}
    >
      {field("username")}
      {field("email", "email")}
      {field("password", "password")}
      <div className="flex flex-col gap-2">
        <Label htmlFor="user-role">{t("users.role")}</Label>
        <Select id="user-role" value={form.role} onChange={(e) => setForm({ ...form, role: e.target.value })}>
          {kRoles.map((role) => (
            <option key={role} value={role}>
              {roleName(role, t)}
            </option>
          ))}
        </Select>
      </div>
    </FormDialog>
  );
}
