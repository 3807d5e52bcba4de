// The sentences of the OCR streams, per language: short enough for one
// 1080p subtitle line each, with what OCR gets wrong most: "...", accented
// capitals, quotes, digits, times and question marks.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace capsift::bench {

// Each Language refers to its sentences rather than owning them; the sentence arrays below are
// inline constexpr with static storage, so the spans stay valid for the whole program.
struct Language {
  std::string_view code;  // Tesseract's name: the stream names and --lang
  // Built from one of the arrays below, this span takes that array's length (24 for each of the
  // four), so adding or removing a sentence there needs no change anywhere else.
  std::span<const std::string_view> sentences;
};

// The English sentences; the escaped \" marks put literal double quotes into the sentence text
// itself, so they become part of the known text an OCR reading is measured against.
inline constexpr std::string_view kEnglish[] = {
    "Where were you last night?",
    "I waited here until 11:30...",
    "She said \"never again\" and left.",
    "The train leaves at 7:45 tomorrow.",
    "Don't tell me you forgot the keys!",
    "We have 24 hours, maybe less.",
    "Is this the road to Saint-Étienne?",
    "Well... I suppose that's true.",
    "He called it \"the best café in town\".",
    "Room 317, on the third floor.",
    "Why would anyone do that?",
    "Give me five minutes, please.",
    "The meeting is on March 3rd, 2024.",
    "I told you, it's not my fault.",
    "\"Run!\" she shouted. \"Now!\"",
    "Nobody knows what happened...",
    "Can you hear me? Hello?",
    "It costs $45, not $54.",
    "ÉCOLE NATIONALE, 1998",
    "My brother lives in Zürich now.",
    "Just one more thing...",
    "What time is it? Almost 6.",
    "Thank you, Dr. Adams.",
    "The answer is \"no\", I'm afraid.",
};

// The German sentences, including umlauts and ß, in capitals as well as lower case, and the
// 24-hour times written with Uhr.
inline constexpr std::string_view kGerman[] = {
    "Wo warst du gestern Abend?",
    "Ich habe bis 23:30 Uhr gewartet...",
    "Sie sagte \"nie wieder\" und ging.",
    "Der Zug fährt morgen um 7:45 Uhr.",
    "Übermorgen sind wir in München.",
    "Öffne bitte sofort die Tür!",
    "Wir haben 24 Stunden, vielleicht weniger.",
    "Na ja... das stimmt wohl.",
    "Äpfel und Birnen sind nicht gleich.",
    "Zimmer 317, im dritten Stock.",
    "Warum sollte jemand das tun?",
    "Gib mir fünf Minuten, bitte.",
    "Das Treffen ist am 3. März 2024.",
    "Ich sagte doch, es ist nicht meine Schuld.",
    "\"Lauf!\", rief sie. \"Jetzt!\"",
    "Niemand weiß, was passiert ist...",
    "Hörst du mich? Hallo?",
    "Es kostet 45 Euro, nicht 54.",
    "ÜBERALL IST ES SCHÖN.",
    "Mein Bruder wohnt jetzt in Zürich.",
    "Nur noch eine Sache...",
    "Wie spät ist es? Fast 6.",
    "Vielen Dank, Frau Müller.",
    "Die Straße ist gesperrt, Öl läuft aus.",
};

// The French sentences; times are written as "23 h 30" with spaces, and several sentences open on
// an accented capital such as É, À or Ç.
inline constexpr std::string_view kFrench[] = {
    "Où étais-tu hier soir?",
    "J'ai attendu jusqu'à 23 h 30...",
    "Elle a dit \"jamais\" et elle est partie.",
    "Le train part demain à 7 h 45.",
    "À demain, et merci pour tout!",
    "École fermée le 14 juillet.",
    "Ça ne fait rien, vraiment.",
    "Eh bien... c'est sans doute vrai.",
    "Chambre 317, au troisième étage.",
    "Pourquoi ferait-on une chose pareille?",
    "Donne-moi cinq minutes, s'il te plaît.",
    "La réunion est le 3 mars 2024.",
    "Ce n'est pas ma faute, je te l'ai dit.",
    "\"Cours!\" a-t-elle crié. \"Maintenant!\"",
    "Personne ne sait ce qui s'est passé...",
    "Tu m'entends? Allô?",
    "Ça coûte 45 euros, pas 54.",
    "ÉTAT D'URGENCE À PARIS",
    "Mon frère habite à Genève maintenant.",
    "Encore une chose...",
    "Quelle heure est-il? Presque 6 h.",
    "Merci beaucoup, Madame Côté.",
    "Élise arrive avec François à midi.",
    "Çà et là, des maisons vides.",
};

// The Portuguese sentences, with tildes, accented capitals in the all-capital lines, and times
// written as "23h30".
inline constexpr std::string_view kPortuguese[] = {
    "Onde você estava ontem à noite?",
    "Esperei até às 23h30...",
    "Ela disse \"nunca mais\" e saiu.",
    "O comboio parte amanhã às 7h45.",
    "À noite vamos ao cinema.",
    "É verdade, eu vi tudo!",
    "Temos 24 horas, talvez menos.",
    "Bem... acho que é verdade.",
    "Quarto 317, no terceiro andar.",
    "Por que alguém faria isso?",
    "Dê-me cinco minutos, por favor.",
    "A reunião é no dia 3 de março.",
    "Já te disse, não é culpa minha.",
    "\"Corre!\", gritou ela. \"Agora!\"",
    "Ninguém sabe o que aconteceu...",
    "Você me ouve? Alô?",
    "Custa 45 reais, não 54.",
    "ÁREA RESTRITA, NÃO ENTRE",
    "Meu irmão mora em São Paulo agora.",
    "Só mais uma coisa...",
    "Que horas são? Quase 6.",
    "Muito obrigado, Dona Conceição.",
    "Ótimo, então até amanhã.",
    "ÚLTIMA CHAMADA PARA O VOO 52.",
};

// The outer braces are std::array's own and the inner ones fill its element array; entries come in
// the order eng, deu, fra, por, and any code that walks kLanguages sees them in that order.
inline constexpr std::array<Language, 4> kLanguages = {{
    {"eng", kEnglish},
    {"deu", kGerman},
    {"fra", kFrench},
    {"por", kPortuguese},
}};

}  // namespace capsift::bench
