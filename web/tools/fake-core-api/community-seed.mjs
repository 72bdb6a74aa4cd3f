// Seed data of the community pages: a server chat in several languages, news, tickets, reports and the team's
// open positions, dated relative to the start so the development hub always looks lived in.
const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** Players who only appear in the community data; the signed-in seed player is "player-1". */
export function communityPlayers() {
  return [{ id: "player-2", username: "Bara", email: "bara@kormeda.test", rank: "PLAYER" }];
}

const members = {
  kuba: "Kuba_CZ",
  terka: "Terka",
  honza: "Honza.mp4",
  mara: "Mára",
  oleksa: "Oleksa",
  yuki: "Yuki",
  dusan: "Dušan_SK",
  ada: "Ada",
};

export function seedChat(now = Date.now()) {
  const at = (ago) => new Date(now - ago).toISOString();
  const message = (id, ago, author, text, extra = {}) => ({ id, time: at(ago), authorId: null, author, text, hearts: [], replyTo: null, ...extra });
  return [
    message(101, 2 * DAY + 5 * HOUR, members.kuba, "Ahoj všichni! Dneska večer v 20:00 stavíme most přes Ostrou řeku, kdo má čas, přijďte!", { hearts: ["m-terka", "m-mara", "m-yuki"] }),
    message(102, 2 * DAY + 4 * HOUR + 40 * MINUTE, members.terka, "Jdu! Beru sebou 3 stacky smrkového dřeva.", { replyTo: 101 }),
    message(103, 2 * DAY + 4 * HOUR, members.dusan, "Ja sa pridám neskôr, ešte dokončujem farmu na dyne.", { hearts: ["m-kuba"] }),
    message(104, DAY + 9 * HOUR, members.oleksa, "Привіт! Хтось знає, де на карті найближчий аметистовий жеод?"),
    message(105, DAY + 8 * HOUR + 50 * MINUTE, members.mara, "Na severu od spawnu, souřadnice zhruba X 1450 Z -320. Pozor na creepery v jeskyni.", { replyTo: 104, hearts: ["m-oleksa", "m-honza"] }),
    message(106, DAY + 8 * HOUR + 45 * MINUTE, members.oleksa, "Дякую! Вже біжу туди.", { replyTo: 105 }),
    message(107, DAY + 2 * HOUR, members.yuki, "Hi everyone! The new map is gorgeous, the amethyst caves especially.", { hearts: ["m-kuba", "m-terka", "m-dusan", "m-mara"] }),
    message(108, DAY + 1 * HOUR + 30 * MINUTE, members.honza, "Update 1.0.4 je venku – konečně fungují výtahy z Create.\nRestart serveru bude ve 22:00."),
    message(109, 5 * HOUR, members.kuba, "Most je hotový! Screeny hodím do #galerie na Discordu.", { hearts: ["m-terka", "m-yuki", "m-dusan"] }),
    message(110, 4 * HOUR + 20 * MINUTE, members.terka, "Vypadá to úžasně. Příště uděláme i lampy podél cesty?", { replyTo: 109 }),
    message(111, 3 * HOUR, members.dusan, "Kto ide dnes na event pri spawne? Snehové gule o 19:00.", { replyTo: 99 }),
    message(112, 40 * MINUTE, members.mara, "Já! A vezmu i brášku, je to jeho první den na serveru."),
  ];
}

export function seedNews(now = Date.now()) {
  const at = (ago) => new Date(now - ago).toISOString();
  return [
    {
      id: 14,
      title: "Zimní event: koulovačka na spawnu",
      body: "Každý večer od 19:00 do 21:00 se na spawnu koulujeme. Za každý zásah dostaneš sněhovou vločku, za 50 vloček si v obchodě vyzvedneš zimní čepici.\nEvent běží až do 6. ledna.",
      kind: "News",
      featured: true,
      status: "Published",
      date: "",
      publishedAt: at(6 * HOUR),
      hasImage: true,
      picture: "winter",
      updatedAt: at(6 * HOUR),
    },
    {
      id: 13,
      title: "Ostrale 1.0.4",
      body: "Create 6 s funkčními výtahy, opravené padání serveru při načítání chunků u hranice světa, nové recepty na ametystové lampy a rychlejší start hry.\nAktualizace proběhne sama při dalším spuštění přes Hub.",
      kind: "Changelog",
      featured: false,
      status: "Published",
      date: "",
      publishedAt: at(DAY + 2 * HOUR),
      hasImage: true,
      picture: "release",
      updatedAt: at(DAY + 2 * HOUR),
    },
    {
      id: 12,
      title: "Údržba serveru v neděli",
      body: "V neděli od 8:00 do 10:00 bude server nedostupný kvůli výměně disků. Chat v Hubu a tikety fungují dál.",
      kind: "Announcement",
      featured: false,
      status: "Scheduled",
      date: new Date(now + 3 * DAY).toISOString(),
      publishedAt: at(3 * DAY),
      hasImage: false,
      updatedAt: at(3 * DAY),
    },
    {
      id: 11,
      title: "Hledáme nové buildery",
      body: "Tým stavitelů se rozrůstá. Pokud tě baví stavět spawny, vesnice a eventové mapy, mrkni do Náborů a pošli přihlášku.",
      kind: "News",
      featured: false,
      status: "Published",
      date: "",
      publishedAt: at(9 * DAY),
      hasImage: false,
      updatedAt: at(9 * DAY),
    },
    {
      id: 10,
      title: "Pravidla chatu",
      body: "Buďme k sobě slušní. Reklama na jiné servery, spam a sdílení cizích osobních údajů vedou ke ztlumení chatu. Odvolat se můžeš přes tiket.",
      kind: "Rules",
      featured: false,
      status: "Published",
      date: "",
      publishedAt: at(30 * DAY),
      hasImage: false,
      updatedAt: at(30 * DAY),
    },
  ];
}

export function seedTickets(now = Date.now()) {
  const at = (ago) => new Date(now - ago).toLocaleString("cs-CZ", { timeZone: "Europe/Prague" });
  return [
    {
      id: "T-1042",
      playerId: "player-1",
      subject: "Hra padá při načítání světa",
      player: "Ada",
      category: "Technical support",
      status: "WAITING FOR PLAYER",
      punishment: "",
      messages: [
        { author: "Ada", at: at(2 * DAY), text: "Od včerejší aktualizace mi hra spadne pokaždé, když se načítá svět.\nMám 8 GB RAM a Apple M1.", internal: false },
        { author: "Support · Petr", at: at(2 * DAY - 3 * HOUR), text: "Interní: zkontrolovat log s ID 5521.", internal: true },
        { author: "Support · Petr", at: at(2 * DAY - 4 * HOUR), text: "Ahoj, zkus prosím v Nastavení Hubu ověřit herní soubory a pošli nám sem výsledek. Díky!", internal: false },
      ],
    },
    {
      id: "T-1019",
      playerId: "player-1",
      subject: "Ztracené věci po restartu",
      player: "Ada",
      category: "Other",
      status: "CLOSED",
      punishment: "",
      messages: [
        { author: "Ada", at: at(12 * DAY), text: "Po restartu serveru mi zmizela truhla s diamanty u mé základny.", internal: false },
        { author: "Support · Lenka", at: at(11 * DAY), text: "Obnovili jsme tvou truhlu ze zálohy. Ticket uzavíráme, kdyby něco, napiš nový.", internal: false },
      ],
    },
  ];
}

export function seedReports(now = Date.now()) {
  const at = (ago) => new Date(now - ago).toLocaleString("cs-CZ", { timeZone: "Europe/Prague" });
  return [
    {
      id: "R-311",
      reporterId: "player-1",
      target: "xXSpeedyXx",
      category: "Cheating",
      status: "RESOLVED",
      created: at(6 * DAY),
      description: "Létal nad farmou u spawnu a bral úrodu, i když nemá elytru.",
      evidence: "",
      result: "Děkujeme! Hráč dostal ban na 14 dní za použití fly hacku.",
    },
    {
      id: "R-327",
      reporterId: "player-1",
      target: "Griefer123",
      category: "Griefing",
      status: "INVESTIGATING",
      created: at(1 * DAY),
      description: "Někdo zapálil dřevěný most u vesnice Lipov. V logu byl poblíž jen tento hráč.",
      evidence: "",
      result: "",
    },
  ];
}

export function seedRecruitment() {
  return {
    positions: [
      {
        id: "builder",
        title: "Builder",
        description: "Stavíš rád? Hledáme stavitele pro spawny, eventové mapy a nové vesnice.\nPožadavky: 15+ let, Discord, ukázky staveb.",
        open: true,
        questions: [
          { id: "age", label: "Kolik ti je let?", kind: "number", required: true, options: "" },
          { id: "nick", label: "Minecraft nick", kind: "text", required: true, options: "" },
          { id: "style", label: "Jaký styl stavění ti sedí nejvíc?", kind: "choice", required: true, options: "Středověk\n  Fantasy  \n\nModerní\nOrganika" },
          { id: "discord", label: "Máš Discord s mikrofonem?", kind: "boolean", required: true, options: "" },
          { id: "portfolio", label: "Odkazy na tvoje stavby a pár slov o nich", kind: "long", required: false, options: "" },
        ],
      },
      {
        id: "helper",
        title: "Helper",
        description: "Pomáháš novým hráčům v chatu a na Discordu a hlásíš problémy moderátorům.",
        open: true,
        questions: [
          { id: "why", label: "Proč chceš být helper?", kind: "long", required: true, options: "" },
          { id: "hours", label: "Kolik hodin týdně hraješ?", kind: "number", required: false, options: "" },
          { id: "languages", label: "Jaké jazyky mluvíš?", kind: "text", required: false, options: "" },
        ],
      },
      {
        id: "developer",
        title: "Plugin developer",
        description: "Java, Fabric, Paper. Nábor je momentálně uzavřený.",
        open: false,
        questions: [],
      },
    ],
    applications: [
      {
        id: "A-77",
        playerId: "player-1",
        title: "Helper",
        status: "Interview",
        answers: [
          { label: "Proč chceš být helper?", value: "Hraju tu od začátku a rád pomáhám nováčkům." },
          { label: "Kolik hodin týdně hraješ?", value: "12" },
          { label: "Jaké jazyky mluvíš?", value: "" },
        ],
        messages: [
          { author: "Recruiter · Lenka", text: "Ahoj, díky za přihlášku! Hodil by se ti pohovor ve čtvrtek v 18:00 na Discordu?" },
          { author: "Ada", text: "Ahoj, čtvrtek mi sedí 👍" },
        ],
      },
    ],
  };
}
