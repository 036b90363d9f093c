// Contact data and outside links the landing page shows.
export const siteInfo = {
  userGuideUrl: 'https://help.quillora.ai/guide',
  cn: {
    socialProfileUrl: 'https://weibo.com/quillora',
    serviceHours: ' 客服服务时间：周一至周五 9:00-18:00 ',
    address: '浙江省杭州市西湖区文三路 100 号 8 楼',
    email: 'support@quillora.ai',
    registration: '浙ICP备2026012345号-1',
    registrationLookupUrl: 'https://beian.miit.gov.cn/',
    company: '青羽智能科技（杭州）有限公司',
  },
  i18n: {
    social: [
      { name: 'X', url: 'https://x.com/tarnwick' },
      { name: 'Instagram', url: 'https://www.instagram.com/tarnwick' },
      { name: 'LinkedIn', url: 'https://www.linkedin.com/company/tarnwick' },
    ],
    serviceHours: ' Customer service hours: Monday to Friday 9:00-18:00 ',
    address: '18 Harbour Street, Suite 4, Dublin, Ireland',
    email: 'support@tarnwick.ai',
  },
};
