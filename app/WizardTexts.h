// The wizard's own texts, as the form shows them (line ends written as CR LF).
#pragma once

namespace icq::app {

// Also becomes the application name through SetUpApplication.
inline constexpr const char* WindowTitle = "Caldrin";

// The character after & is the Alt mnemonic (R, S, Q); Cancel has none.
inline constexpr const char* BackCaption = "<< &Retour";
inline constexpr const char* NextCaption = "&Suivant >>";
inline constexpr const char* FinishCaption = "&Quitter";
inline constexpr const char* CancelCaption = "Annuler";

// Titles are drawn bold at 16 pixels, and subtitles under them in the body font. Both pass through
// fromUtf8 only, so they stay on one line.
inline constexpr const char* WelcomeTitle = "Caldrin v1.0";
inline constexpr const char* WelcomeSubtitle = "Bievenue";
inline constexpr const char* Page1Title = "Caldrin  Etape 1";
inline constexpr const char* Page1Subtitle = "Choix de l'Operation";
inline constexpr const char* Page2Title = "Caldrin Etape 2";
inline constexpr const char* Page2Subtitle = "Entrée des informations";
inline constexpr const char* Page3Title = "Caldrin Etape 3";
inline constexpr const char* Page3Subtitle = "Résultat de l'opération";

// Its CR LF pairs reach the label as LF through DisplayText, which gives a blank line between the
// two sentences.
inline constexpr const char* Label1Text =
    "Bienvenue dans le Caldrin.\r\n\r\nCe guide vas vous aider dans les operations de Compte ICQ.";
inline constexpr const char* Label2Text = "Choisissez ici l'opération de Compte:";
// Radio button captions skip DisplayText and must hold no line ends.
inline constexpr const char* RadioButton1Text = "Enregistrement d'un nouveau compte ICQ";
inline constexpr const char* RadioButton2Text = "Effacer un Compte ICQ";
inline constexpr const char* Label3Text = "Entrez ici les informations nécessaire:";
inline constexpr const char* Label4Text = "Numero ICQ:";
inline constexpr const char* Label5Text = "Mot de passe:";
inline constexpr const char* Label6Text = "Confirmation du mot de passe:";
inline constexpr const char* WaitingText = "Veuillez patientez pendant le contact avec le serveur...";

// Shown in a message box captioned MismatchCaption when the two password fields differ.
inline constexpr const char* MismatchText = "Les deux mot de passe ne concordent pas !";
inline constexpr const char* MismatchCaption = "Mot de passes";

// Wrapped around the granted number: SuccessBefore + number + SuccessAfter. The number follows the
// colon and space, and the advice comes after a blank line.
inline constexpr const char* SuccessBefore = "Bravo,\r\n\r\nVotre Numero ICQ est le : ";
inline constexpr const char* SuccessAfter =
    "\r\n\r\nVeuillez le noter à quelques part pour l'utiliser dans un client ICQ (telle que Tessaly, mirabilis "
    "ICQ, trillian, Gaim,...)";
// Shown when the server refuses to hand out a number.
inline constexpr const char* RefusedText =
    "Désolé,\r\n\r\nLe serveur à refusé de vous donner un numero ICQ.\r\n\r\nPeut-être avez-vous abusé de la "
    "fonction enregistrement ?";

// Outcomes other than a grant or a refusal; the library's English message follows the
// texts that end with an empty line.
inline constexpr const char* UnreachableText = "Désolé,\r\n\r\nLe serveur n'a pas pu être contacté.\r\n\r\n";
// Like UnreachableText, this ends with a blank line so the library's message starts its own
// paragraph. LostText has nothing appended after it.
inline constexpr const char* TimedOutText = "Désolé,\r\n\r\nLe serveur n'a pas répondu à temps.\r\n\r\n";
inline constexpr const char* BadAnswerText =
    "Désolé,\r\n\r\nLa réponse du serveur n'a pas pu être comprise.\r\n\r\n";
inline constexpr const char* LostText =
    "Désolé,\r\n\r\nLa connexion avec le serveur a été perdue avant sa réponse.";

// Passwords that the registration request cannot carry.
inline constexpr const char* PasswordCaption = "Mot de passe";
// Both password refusals appear in a critical box captioned PasswordCaption, after DisplayText.
inline constexpr const char* PasswordTooLongText =
    "Le mot de passe est trop long pour être envoyé au serveur.\r\n\r\nChoisissez un mot de passe plus court.";
inline constexpr const char* PasswordUnencodableText =
    "Le mot de passe contient un caractère qui ne peut pas être envoyé au serveur.\r\n\r\n"
    "Utilisez les lettres, les chiffres et les signes d'un clavier d'Europe de l'Ouest.";

}  // namespace icq::app
