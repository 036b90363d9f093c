export default {
  login: {
    welcome: '',
    productName: 'Quillora',
  },
  captchaDialog: {
    title: '请输入图片中的数字',
    confirm: '确认',
    enterNumber: '请输入图片中的数字。',
    enterSixDigits: '请输入六位验证码。',
  },
  message: {
    notifications: '通知',
  },
  home: {
    signIn: '立即登录',
    joinNow: '免费注册',
    gimmickText: 'AI面试助手<br/>让每一场面试都从容',
    gimmickTipsText: '实时转写面试官的问题，即刻生成参考答案',
  },
};
