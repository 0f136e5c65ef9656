// The language choices' flags as bundled pictures (a system without a colour emoji font
// would show the flag characters as empty boxes).
const box = { width: 21, height: 14, className: "h-[14px]! w-[21px]! shrink-0 rounded-[2px] ring-1 ring-black/10" };

export function FlagRu() {
  return (
    <svg viewBox="0 0 9 6" {...box} aria-hidden="true">
      <rect width="9" height="2" fill="#fff" />
      <rect y="2" width="9" height="2" fill="#0039a6" />
      <rect y="4" width="9" height="2" fill="#d52b1e" />
    </svg>
  );
}

export function FlagGb() {
  return (
    <svg viewBox="0 0 60 30" {...box} aria-hidden="true">
      <clipPath id="flag-gb-clip">
        <path d="M30,15 h30 v15 z v15 h-30 z h-30 v-15 z v-15 h30 z" />
      </clipPath>
      <path d="M0,0 v30 h60 v-30 z" fill="#012169" />
      <path d="M0,0 L60,30 M60,0 L0,30" stroke="#fff" strokeWidth="6" />
      <path d="M0,0 L60,30 M60,0 L0,30" clipPath="url(#flag-gb-clip)" stroke="#C8102E" strokeWidth="4" />
      <path d="M30,0 v30 M0,15 h60" stroke="#fff" strokeWidth="10" />
      <path d="M30,0 v30 M0,15 h60" stroke="#C8102E" strokeWidth="6" />
    </svg>
  );
}

export function FlagUz() {
  return (
    <svg viewBox="0 0 250 125" {...box} aria-hidden="true">
      <rect width="250" height="125" fill="#1eb53a" />
      <rect width="250" height="62.5" fill="#0099b5" />
      <rect y="40" width="250" height="45" fill="#ce1126" />
      <rect y="42.5" width="250" height="40" fill="#fff" />
      <circle cx="30" cy="20" r="15" fill="#fff" />
      <circle cx="36" cy="20" r="15" fill="#0099b5" />
      {[
        [55, 10],
        [65, 10],
        [75, 10],
        [55, 20],
        [65, 20],
        [75, 20],
        [55, 30],
        [65, 30],
        [75, 30],
        [85, 30],
      ].map(([x, y]) => (
        <circle key={`${x}-${y}`} cx={x} cy={y} r="2.5" fill="#fff" />
      ))}
    </svg>
  );
}
