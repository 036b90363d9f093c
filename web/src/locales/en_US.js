export default {
  login: {
    welcome: 'Welcome to',
    productName: 'Tarnwick',
  },
  captchaDialog: {
    title: 'Enter the number you see on the picture',
    confirm: 'Confirm',
    enterNumber: 'Please enter the number you see on the picture.',
    enterSixDigits: 'Please enter the six-digit verification code.',
  },
  message: {
    notifications: 'Notifications',
  },
  home: {
    signIn: 'SIGN IN',
    joinNow: 'JOIN NOW',
    gimmickText: 'Your AI interview assistant for every interview',
    gimmickTipsText: 'Live transcription of the question, an answer the moment you need it',
  },
};
